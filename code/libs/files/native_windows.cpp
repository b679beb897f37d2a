// The Windows file system calls: FlushFileBuffers on files and folders, MoveFileExW writing
// through, CreateHardLinkW looked up at run time in kernel32.dll, a handle-based copy and the
// security descriptor of a replaced file. Names arrive in UTF-8 and go to the system in UTF-16.

#include "libs/files/native.hpp"

#include "libs/files/lasterror.hpp"

#include "libs/files/pathencoding.hpp"

#include <boost/filesystem/operations.hpp>

#include <windows.h>
#include <aclapi.h>
#include <io.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace Files::Native {

namespace {

// One function of a library, looked up once: the address stays null when the library or the
// function is missing.
class DynamicallyLoadedFunction {
public:
    DynamicallyLoadedFunction(const char* library, const char* function)
        : module_(LoadLibraryA(library))
    {
        if (module_ != nullptr)
            address_ = reinterpret_cast<void*>(GetProcAddress(module_, function));
    }
    virtual ~DynamicallyLoadedFunction()
    {
        if (module_ != nullptr)
            FreeLibrary(module_);
        module_ = nullptr;
        address_ = nullptr;
    }
    DynamicallyLoadedFunction(const DynamicallyLoadedFunction&) = delete;
    DynamicallyLoadedFunction& operator=(const DynamicallyLoadedFunction&) = delete;

    bool isAvailable() const { return address_ != nullptr; }
    void* address() const { return address_; }

private:
    HMODULE module_ = nullptr;
    void* address_ = nullptr;
};

using CreateHardLinkFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPSECURITY_ATTRIBUTES);

const DynamicallyLoadedFunction& createHardLink()
{
    static const DynamicallyLoadedFunction function("kernel32.dll", "CreateHardLinkW");
    return function;
}

// Owns one file handle.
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
    bool close()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// Thrown by wide for a name that is not UTF-8, which no call can be given; each caller turns it
// into its own report of the failure, saying so.
struct NotUnicode {};

// The form in which the system's calls get a name.
std::wstring wide(const std::string& name)
{
    std::wstring path = systemPath(name).wstring();
    if (path.empty() && !name.empty())
        throw NotUnicode{};
    return path;
}

boost::system::error_code notUnicode()
{
    return boost::system::error_code(ERROR_NO_UNICODE_TRANSLATION, boost::system::system_category());
}

boost::system::error_code lastError()
{
    return boost::system::error_code(static_cast<int>(GetLastError()), boost::system::system_category());
}

// True when the flush of a folder failed because its file system or network redirector has no
// flush of folders (it answers that it does not know the request); the renames inside it were
// then written through by MoveFileExW as far as that file system allows.
bool flushUnsupported(DWORD flags)
{
    const DWORD error = GetLastError();
    return (flags & FILE_FLAG_BACKUP_SEMANTICS) != 0 && (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED);
}

SyncOutcome syncHandle(const std::string& name, DWORD access, DWORD flags)
{
    std::wstring path;
    try {
        path = wide(name);
    } catch (const NotUnicode&) {
        errno = EILSEQ;
        return SyncOutcome::NotOpened;
    }
    const Handle file(CreateFileW(path.c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, flags, nullptr));
    if (!file.isOpen()) {
        errno = lastErrorNumber();
        return SyncOutcome::NotOpened;
    }
    if (!FlushFileBuffers(file.get()) && !flushUnsupported(flags)) {
        errno = lastErrorNumber();
        return SyncOutcome::NotSynced;
    }
    return SyncOutcome::Synced;
}

bool writeAllBytes(HANDLE file, const char* bytes, DWORD count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(file, bytes, count, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

// The attributes that a file's own settings consist of, as opposed to what the system keeps.
constexpr DWORD keptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The copy is the program's to change, so it never takes the read-only attribute over.
constexpr DWORD copiedAttributes = keptAttributes & ~FILE_ATTRIBUTE_READONLY;

bool moveWritingThrough(const std::wstring& source, const std::wstring& target)
{
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Sets the attributes, where no attribute at all is written FILE_ATTRIBUTE_NORMAL.
bool setAttributes(const std::wstring& name, DWORD attributes)
{
    return SetFileAttributesW(name.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes) != 0;
}

// Renames source over target. Windows refuses to replace a file that has the read-only
// attribute (ERROR_ACCESS_DENIED); the attribute is then cleared and the rename tried once
// more, and given back when that fails too. False with the last error of the rename.
bool renameReplacing(const std::wstring& source, const std::wstring& target)
{
    if (moveWritingThrough(source, target))
        return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool readOnlyFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                              (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (error != ERROR_ACCESS_DENIED || !readOnlyFile ||
        !setAttributes(target, attributes & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(error);
        return false;
    }
    if (moveWritingThrough(source, target))
        return true;
    const DWORD failure = GetLastError();
    setAttributes(target, attributes);
    SetLastError(failure);
    return false;
}

} // namespace

bool syncStream(std::FILE* stream)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (file != INVALID_HANDLE_VALUE && FlushFileBuffers(file))
        return true;
    errno = lastErrorNumber();
    return false;
}

SyncOutcome syncFile(const std::string& name)
{
    return syncHandle(name, GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
}

// A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and FlushFileBuffers needs a handle with
// write access; flushing it writes its entries (the renames inside it) and the file system's
// log to the device.
SyncOutcome syncDirectory(const std::string& name)
{
    return syncHandle(name, GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
}

// FILE_RENAME_INFO as Windows 10 (1607) reads it for FileRenameInfoEx: flags in place of
// ReplaceIfExists, the same layout.
struct RenameInformation {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength;
    WCHAR fileName[1];
};
const auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
const DWORD renameReplaceIfExists = 0x1;
const DWORD renamePosixSemantics = 0x2;

// The rename with POSIX semantics, which replaces a target that other programs hold open sharing
// delete (a scanner, a backup agent) where MoveFileExW is refused; false where the system does
// not offer it or refuses it too.
bool renameOverOpenTarget(const std::wstring& source, const std::wstring& target)
{
    const Handle file(CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file.isOpen())
        return false;
    const DWORD nameBytes = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::vector<unsigned char> buffer(offsetof(RenameInformation, fileName) + nameBytes + sizeof(WCHAR), 0);
    auto* information = reinterpret_cast<RenameInformation*>(buffer.data());
    information->flags = renameReplaceIfExists | renamePosixSemantics;
    information->fileNameLength = nameBytes;
    std::memcpy(information->fileName, target.c_str(), nameBytes);
    return SetFileInformationByHandle(file.get(), fileRenameInfoEx, information, static_cast<DWORD>(buffer.size())) != 0;
}

void rename(const std::string& from, const std::string& to)
{
    std::wstring source;
    std::wstring target;
    try {
        source = wide(from);
        target = wide(to);
    } catch (const NotUnicode&) {
        throw boost::filesystem::filesystem_error("rename", from, to, notUnicode());
    }
    if (renameReplacing(source, target))
        return;
    const boost::system::error_code error = lastError();
    if (error.value() != ERROR_ACCESS_DENIED || !renameOverOpenTarget(source, target))
        throw boost::filesystem::filesystem_error("rename", from, to, error);
}

bool makeHardLink(const std::string& from, const std::string& to)
{
    const DynamicallyLoadedFunction& function = createHardLink();
    if (!function.isAvailable()) {
        errno = ENOSYS;
        return false;
    }
    const auto create = reinterpret_cast<CreateHardLinkFunction>(function.address());
    try {
        if (create(wide(to).c_str(), wide(from).c_str(), nullptr))
            return true;
    } catch (const NotUnicode&) {
        errno = EILSEQ;
        return false;
    }
    errno = lastErrorNumber();
    return false;
}

namespace {

boost::system::error_code copyContentOf(const std::string& from, const std::string& to, bool& created,
                                        const CopyProgress& onProgress)
{
    // The source may be open elsewhere, for example by the database engine that checked it.
    Handle in(CreateFileW(wide(from).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION source{};
    if (!in.isOpen() || !GetFileInformationByHandle(in.get(), &source))
        return lastError();
    Handle out(CreateFileW(wide(to).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.isOpen())
        return lastError();
    created = true;
    std::vector<char> buffer(1024 * 1024);
    std::uintmax_t copied = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return lastError();
        if (got == 0)
            break;
        if (!writeAllBytes(out.get(), buffer.data(), got))
            return lastError();
        copied += got;
        if (onProgress)
            onProgress(copied);
    }
    if (!out.close())
        return lastError();
    const DWORD attributes = source.dwFileAttributes & copiedAttributes;
    if (attributes != 0 && !SetFileAttributesW(wide(to).c_str(), attributes))
        return lastError();
    return {};
}

HANDLE openWith(const std::wstring& name, DWORD access)
{
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The owner and the access control list of a file, as GetSecurityInfo gives them.
class SecurityOf {
public:
    // Reads them from the file; error() tells whether that worked.
    explicit SecurityOf(const std::wstring& name)
    {
        const Handle file(openWith(name, READ_CONTROL));
        if (!file.isOpen()) {
            error_ = GetLastError();
            return;
        }
        error_ = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 &owner_, nullptr, &dacl_, nullptr, &descriptor_);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (error_ == ERROR_SUCCESS && GetSecurityDescriptorControl(descriptor_, &control, &revision))
            protected_ = (control & SE_DACL_PROTECTED) != 0;
    }
    ~SecurityOf()
    {
        if (descriptor_ != nullptr)
            LocalFree(descriptor_);
    }
    SecurityOf(const SecurityOf&) = delete;
    SecurityOf& operator=(const SecurityOf&) = delete;

    DWORD error() const { return error_; }
    PSID owner() const { return owner_; }
    PACL dacl() const { return dacl_; }
    // Whether the list is kept from taking the entries its folder passes on.
    bool isProtected() const { return protected_; }

private:
    DWORD error_ = ERROR_SUCCESS;
    PSID owner_ = nullptr;
    PACL dacl_ = nullptr;
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    bool protected_ = false;
};

// A file system that keeps no security descriptors (FAT32, exFAT) answers that it does not
// know the request.
bool keepsNoSecurity(DWORD error)
{
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// The errors by which Windows refuses an owner that the caller may not set: only a privilege
// (SeRestorePrivilege, SeTakeOwnershipPrivilege) allows an owner other than the caller.
bool ownerRefused(DWORD error)
{
    return error == ERROR_INVALID_OWNER || error == ERROR_PRIVILEGE_NOT_HELD || error == ERROR_ACCESS_DENIED;
}

bool ownedBy(const std::wstring& name, PSID owner)
{
    const SecurityOf security(name);
    return security.error() == ERROR_SUCCESS && security.owner() != nullptr && EqualSid(security.owner(), owner);
}

boost::system::error_code systemError(DWORD error)
{
    return boost::system::error_code(static_cast<int>(error), boost::system::system_category());
}

std::string describe(DWORD error)
{
    return systemError(error).message();
}

// Opens the file for giving it attributes, an access control list and, where the caller has
// that right, an owner; mayOwn tells which. Rights are checked when a file is opened, so the
// handle keeps them whatever list it gives the file.
HANDLE openForSecurity(const std::wstring& name, bool& mayOwn)
{
    constexpr DWORD access = READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    const HANDLE file = openWith(name, access | WRITE_OWNER);
    mayOwn = file != INVALID_HANDLE_VALUE;
    return mayOwn ? file : openWith(name, access);
}

// Gives the open file the owner and the access control list of the security read. A list that
// is not protected is set as such, so that the file takes the entries its folder passes on
// together with the explicit ones. An owner that the caller may not assign is named in
// notCopied.
boost::system::error_code copySecurity(const SecurityOf& security, HANDLE file, const std::wstring& target,
                                       bool mayOwn, std::string& notCopied)
{
    if (security.owner() != nullptr && !ownedBy(target, security.owner())) {
        const DWORD owned = mayOwn ? SetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                     security.owner(), nullptr, nullptr, nullptr)
                                   : ERROR_ACCESS_DENIED;
        if (owned != ERROR_SUCCESS && !keepsNoSecurity(owned)) {
            if (!ownerRefused(owned))
                return systemError(owned);
            notCopied = "its owner (" + describe(owned) + ").";
        }
    }
    const SECURITY_INFORMATION list = DACL_SECURITY_INFORMATION | (security.isProtected()
                                                                      ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                      : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD listed = SetSecurityInfo(file, SE_FILE_OBJECT, list, nullptr, nullptr, security.dacl(), nullptr);
    if (listed != ERROR_SUCCESS && !keepsNoSecurity(listed))
        return systemError(listed);
    return {};
}

// Gives the open file the kept attributes of source and keeps its others; the times stay as
// they are (zero in FILE_BASIC_INFO changes nothing).
boost::system::error_code giveAttributes(HANDLE file, DWORD sourceAttributes)
{
    FILE_BASIC_INFO current{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &current, sizeof current))
        return lastError();
    FILE_BASIC_INFO change{};
    change.FileAttributes = (current.FileAttributes & ~keptAttributes) | (sourceAttributes & keptAttributes);
    if (change.FileAttributes == 0)
        change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change))
        return lastError();
    return {};
}

// The security first and the attributes last, through one handle: a read-only attribute given
// first would not stop the rest, but a file system that derives one from the other (Wine's
// permission bits) would lose it.
boost::system::error_code copyAttributesOf(const std::string& from, const std::string& to, std::string& notCopied)
{
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    const DWORD sourceAttributes = GetFileAttributesW(source.c_str());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES)
        return lastError();
    const SecurityOf security(source);
    bool mayOwn = true;
    const Handle file(openForSecurity(target, mayOwn));
    if (!file.isOpen())
        return lastError();
    if (security.error() == ERROR_ACCESS_DENIED) {
        notCopied = "its owner and access control list (" + describe(security.error()) + ").";
    } else if (!keepsNoSecurity(security.error())) {
        if (security.error() != ERROR_SUCCESS)
            return systemError(security.error());
        if (const boost::system::error_code error = copySecurity(security, file.get(), target, mayOwn, notCopied))
            return error;
    }
    return giveAttributes(file.get(), sourceAttributes);
}

} // namespace

boost::system::error_code copyContent(const std::string& from, const std::string& to, bool& created,
                                      const CopyProgress& onProgress)
{
    try {
        return copyContentOf(from, to, created, onProgress);
    } catch (const NotUnicode&) {
        return notUnicode();
    }
}

boost::system::error_code copyAttributes(const std::string& from, const std::string& to, std::string& notCopied)
{
    try {
        return copyAttributesOf(from, to, notCopied);
    } catch (const NotUnicode&) {
        return notUnicode();
    }
}

// The owner goes with the security descriptor that copyAttributes gives.
boost::system::error_code copyOwner(const std::string&, const std::string&)
{
    return {};
}

} // namespace Files::Native
