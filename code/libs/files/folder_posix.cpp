// POSIX: a descriptor opened with O_DIRECTORY, subfolders by openat with O_NOFOLLOW, entries by
// fstatat and unlinkat relative to it, as coreutils' rm removes a tree without races.

#include "libs/files/folder.hpp"

#include "libs/files/paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Files {

namespace {

// Every folder descriptor uses these: O_DIRECTORY makes the open fail when the path is no folder,
// and O_CLOEXEC keeps it out of started programs.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Reads errno, so it must be called right after the system call whose 0 or -1 it is given.
boost::system::error_code outcome(int result)
{
    if (result == 0)
        return {};
    return boost::system::error_code(errno, boost::system::system_category());
}

// Looks at the entry itself, never a link's target; an entry that cannot be examined, say one
// removed since it was listed, counts as Other.
Folder::Entry::Kind kindOf(int folder, const std::string& name)
{
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Folder::Entry::Kind::Other;
    if (S_ISDIR(status.st_mode))
        return Folder::Entry::Kind::Folder;
    if (S_ISLNK(status.st_mode))
        return Folder::Entry::Kind::Link;
    return S_ISREG(status.st_mode) ? Folder::Entry::Kind::File : Folder::Entry::Kind::Other;
}

} // namespace

// No O_NOFOLLOW here, so a link naming a folder is followed.
std::unique_ptr<Folder> Folder::open(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), folderFlags);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<Folder>(new Folder(path, descriptor));
}

Folder::~Folder()
{
    ::close(static_cast<int>(handle_));
}

std::unique_ptr<Folder> Folder::child(const std::string& name) const
{
    // O_NOFOLLOW fails the open when name is a symbolic link, and O_DIRECTORY fails it when name
    // is a file.
    const int descriptor = ::openat(static_cast<int>(handle_), name.c_str(), folderFlags | O_NOFOLLOW);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<Folder>(new Folder(join(path_, name), descriptor));
}

std::optional<Stamp> Folder::stampOf(const std::string& name) const
{
    struct stat status {};
    if (::fstatat(static_cast<int>(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(status.st_mode))
        return std::nullopt;
    // For example, 2 s and 500 ns give 2000000500.
    constexpr std::int64_t nanosecondsPerSecond = 1000000000;
    return Stamp{static_cast<std::uint64_t>(status.st_size),
                 static_cast<std::int64_t>(status.st_mtim.tv_sec) * nanosecondsPerSecond + status.st_mtim.tv_nsec};
}

bool Folder::has(const std::string& name) const
{
    struct stat status {};
    // Only ENOENT means absent: an entry that cannot be examined (EACCES, say) counts as present.
    return ::fstatat(static_cast<int>(handle_), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

boost::system::error_code Folder::removeFile(const std::string& name) const
{
    // Without AT_REMOVEDIR, unlinkat refuses a folder and removes a link itself.
    return outcome(::unlinkat(static_cast<int>(handle_), name.c_str(), 0));
}

boost::system::error_code Folder::removeFolder(const std::string& name) const
{
    return outcome(::unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR));
}

boost::system::error_code Folder::rename(const std::string& from, const std::string& to) const
{
    const int folder = static_cast<int>(handle_);
    return outcome(::renameat(folder, from.c_str(), folder, to.c_str()));
}

std::string Folder::reachPath(const std::string& name) const
{
    // For descriptor 7 and name "a" this gives "/proc/self/fd/7/a".
    return join("/proc/self/fd/" + std::to_string(handle_), name);
}

std::optional<std::vector<Folder::Entry>> Folder::entries() const
{
    // closedir closes the descriptor that fdopendir took, so the listing gets a copy of its own
    // instead of handle_.
    const int descriptor = ::openat(static_cast<int>(handle_), ".", folderFlags);
    DIR* listing = descriptor < 0 ? nullptr : ::fdopendir(descriptor);
    if (listing == nullptr) {
        // When fdopendir fails, the descriptor is still ours to close.
        if (descriptor >= 0)
            ::close(descriptor);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call, kindOf having possibly set it.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back({name, kindOf(static_cast<int>(handle_), name)});
        errno = 0;
    }
    const bool complete = errno == 0;
    ::closedir(listing);
    // A listing cut short by an error gives nothing, never a partial list.
    if (!complete)
        return std::nullopt;
    return entries;
}

bool Folder::sync() const
{
    return ::fsync(static_cast<int>(handle_)) == 0;
}

} // namespace Files
