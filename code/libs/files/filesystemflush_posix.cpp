// Linux: syncfs(2) writes out every changed inode and page of the file system and waits for them;
// on a journaling disk file system it commits the journal and flushes the device's cache, and
// since Linux 5.8 it reports the write errors met on the file system since the last call. That
// holds for the local disk file systems named below. Elsewhere it promises nothing: the kernel
// passes no syncfs on to a FUSE file system's process, and a network file system's server is not
// asked, so those are flushed file by file (fsync reaches both).

#include "libs/files/filesystemflush.hpp"

#include "libs/files/exceptions.hpp"
#include "libs/files/systemerrornumber.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace Files {

namespace {

// The file systems whose syncfs writes everything onto the device; tmpfs has no device, so a
// syncfs there is complete as well.
constexpr std::array<unsigned long, 5> wholeFlushFileSystems{EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC,
                                                             F2FS_SUPER_MAGIC, TMPFS_MAGIC};

bool offersWholeFlush(int folder)
{
    struct statfs fileSystem {};
    if (::fstatfs(folder, &fileSystem) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    return std::find(wholeFlushFileSystems.begin(), wholeFlushFileSystems.end(), type) != wholeFlushFileSystems.end();
}

// Owns one open descriptor of a folder.
class Folder {
public:
    explicit Folder(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Folder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<std::string> fileSystemOf(const std::string& folder)
{
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return std::nullopt;
    return std::to_string(static_cast<unsigned long long>(status.st_dev));
}

bool flushFileSystem(const std::string& folder)
{
    const Folder opened(folder);
    if (opened.get() < 0) {
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::OpenFile() << Exceptions::Filename_(folder) << error);
    }
    if (!offersWholeFlush(opened.get()))
        return false;
    if (::syncfs(opened.get()) != 0) {
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::WriteFile() << Exceptions::Filename_(folder) << error);
    }
    return true;
}

} // namespace Files
