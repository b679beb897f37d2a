// Windows: a folder handle opened with FILE_FLAG_BACKUP_SEMANTICS and without FILE_SHARE_DELETE.
// While it is held nobody can rename or delete the folder (an open that asks for delete access,
// which a rename needs, fails on a handle that does not share it), so no junction can take its
// place and a name below it resolves inside it. A subfolder is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so a link or junction is opened itself and refused; an entry is
// removed through a handle of its own, opened the same way, by SetFileInformationByHandle with
// FileDispositionInfo, which deletes what that handle opened and nothing else.

#include "libs/files/folder.hpp"

#include "libs/files/native.hpp"
#include "libs/files/pathencoding.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/exception.hpp>

#include <windows.h>

namespace Files {

namespace {

constexpr DWORD entryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD folderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD removalAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

boost::system::error_code errorOf(DWORD code)
{
    return boost::system::error_code(static_cast<int>(code), boost::system::system_category());
}

boost::system::error_code lastError()
{
    return errorOf(GetLastError());
}

// Owns one handle.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (isOpen())
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

HANDLE openEntry(const std::string& name, DWORD access, DWORD share, DWORD flags)
{
    const std::wstring path = systemPath(name).wstring();
    if (path.empty()) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The attributes of what the handle opened; INVALID_FILE_ATTRIBUTES when they cannot be read.
DWORD attributesOf(HANDLE handle)
{
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &info, sizeof(info)))
        return INVALID_FILE_ATTRIBUTES;
    return info.FileAttributes;
}

bool isPlainFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Opens a folder, sharing reading and writing but not deletion; null when it is no plain folder.
std::intptr_t openFolder(const std::string& name, DWORD flags)
{
    Handle folder(openEntry(name, folderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, flags));
    if (!folder.isOpen() || !isPlainFolder(attributesOf(folder.get())))
        return 0;
    return reinterpret_cast<std::intptr_t>(folder.release());
}

// Deletes what the handle opened once every handle to it is closed. A read-only attribute, which
// makes the deletion fail, is cleared first (zero times in FILE_BASIC_INFO leave them as they are).
boost::system::error_code deleteByHandle(HANDLE handle, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        FILE_BASIC_INFO info{};
        info.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
        if (info.FileAttributes == 0)
            info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof(info)))
            return lastError();
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition)))
        return lastError();
    return {};
}

HANDLE openWithRemovalAccess(const std::string& name)
{
    return openEntry(name, removalAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, entryFlags);
}

// Opens the entry for its removal. Windows grants FILE_WRITE_ATTRIBUTES on a read-only file, but
// a system that treats that right as write access to the data (Wine) refuses the open: then the
// attribute of the file itself (SetFileAttributesW changes a link, never its target) is lifted
// and the open tried once more, and the attribute given back when that fails too.
HANDLE openForRemoval(const std::string& name)
{
    const HANDLE handle = openWithRemovalAccess(name);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED)
        return handle;
    const std::wstring path = systemPath(name).wstring();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const DWORD kept = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & kept) != 0 ||
        !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    const HANDLE retried = openWithRemovalAccess(name);
    if (retried == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        SetFileAttributesW(path.c_str(), attributes);
        SetLastError(error);
    }
    return retried;
}

// Removes the entry when isWanted accepts its attributes; otherwise fails with refusal.
template <class Wanted>
boost::system::error_code removeEntry(const std::string& name, Wanted isWanted, boost::system::errc::errc_t refusal)
{
    const Handle entry(openForRemoval(name));
    if (!entry.isOpen())
        return lastError();
    const DWORD attributes = attributesOf(entry.get());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    if (!isWanted(attributes))
        return boost::system::errc::make_error_code(refusal);
    return deleteByHandle(entry.get(), attributes);
}

} // namespace

std::unique_ptr<Folder> Folder::open(const std::string& path)
{
    const std::intptr_t handle = openFolder(path, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == 0)
        return nullptr;
    return std::unique_ptr<Folder>(new Folder(path, handle));
}

Folder::~Folder()
{
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::unique_ptr<Folder> Folder::child(const std::string& name) const
{
    const std::string path = join(path_, name);
    const std::intptr_t handle = openFolder(path, entryFlags);
    if (handle == 0)
        return nullptr;
    return std::unique_ptr<Folder>(new Folder(path, handle));
}

std::optional<Stamp> Folder::stampOf(const std::string& name) const
{
    return Files::stampOf(join(path_, name));
}

bool Folder::has(const std::string& name) const
{
    const std::wstring path = systemPath(join(path_, name)).wstring();
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

boost::system::error_code Folder::removeFile(const std::string& name) const
{
    return removeEntry(join(path_, name), [](DWORD attributes) { return !isPlainFolder(attributes); },
                       boost::system::errc::is_a_directory);
}

boost::system::error_code Folder::removeFolder(const std::string& name) const
{
    return removeEntry(join(path_, name), isPlainFolder, boost::system::errc::not_a_directory);
}

// By path: the handles held on this folder and those above it keep each name of the path on the
// folder it named when they were opened.
boost::system::error_code Folder::rename(const std::string& from, const std::string& to) const
{
    try {
        Native::rename(join(path_, from), join(path_, to));
        return {};
    } catch (const boost::filesystem::filesystem_error& e) {
        return e.code();
    }
}

std::string Folder::reachPath(const std::string& name) const
{
    return join(path_, name);
}

// FindFirstFileW on "<folder>\\*", which the held handle keeps from being replaced; the attributes
// it reports are those of each entry itself, a reparse point not followed.
std::optional<std::vector<Folder::Entry>> Folder::entries() const
{
    const std::wstring pattern = systemPath(join(path_, "*")).wstring();
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::vector<Entry> entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const DWORD attributes = entry.dwFileAttributes;
        const Entry::Kind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::Kind::Link
                                 : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0  ? Entry::Kind::Folder
                                                                                 : Entry::Kind::File;
        entries.push_back({boost::filesystem::path(name).string(), kind});
    } while (FindNextFileW(search, &entry));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!complete)
        return std::nullopt;
    return entries;
}

bool Folder::sync() const
{
    return Native::syncDirectory(path_) == Native::SyncOutcome::Synced;
}

} // namespace Files
