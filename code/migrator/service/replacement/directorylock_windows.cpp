// The Windows directory lock: the lock file in the directory, opened sharing nothing and deleted
// when its handle closes. A second open of it is refused with a sharing violation for as long as
// the handle lives; the system closes the handle, and so deletes the file, when the process ends
// in any way. The folder itself is never opened, so the renames into it (which open the folder
// for adding a file) are not refused by this lock.

#include "migrator/service/replacement/directorylock.hpp"

#include "libs/files/pathencoding.hpp"
#include "libs/files/paths.hpp"
#include "libs/win32/error.hpp"

#include <windows.h>

namespace Migration::DirectoryLock {

namespace {

// After a sharing violation: a migration holds its lock file sharing nothing, so an open for
// reading that shares everything succeeds only when some other program (a scanner, a backup
// agent) holds the file, sharing it.
bool heldSharedByAnotherProgram(const std::wstring& name) {
    const HANDLE probe = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(probe);
    return true;
}

Attempt refused(const std::wstring& name, const std::string& shown, DWORD error) {
    if (error == ERROR_PATH_NOT_FOUND)
        return {Outcome::Missing};
    if (error == ERROR_SHARING_VIOLATION) {
        if (!heldSharedByAnotherProgram(name))
            return {Outcome::HeldElsewhere};
        return {Outcome::Unavailable, noHandle,
                "its lock file '" + shown + "' is held open by another program, not by a migration"};
    }
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return {Outcome::Unavailable, noHandle,
                "its lock file '" + shown + "' is read-only; delete it while no migration runs"};
    return {Outcome::Unavailable, noHandle,
            "its lock file '" + shown + "' cannot be opened: " + Win32::errorDescription(error)};
}

} // namespace

Attempt tryLock(const std::string& directory) {
    const std::string shown = Files::join(directory, lockFileName);
    const std::wstring name = Files::systemPath(shown).wstring();
    // OPEN_ALWAYS: a lock file that a power loss left behind is simply taken over.
    const HANDLE handle =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return refused(name, shown, GetLastError());
    return {Outcome::Locked, reinterpret_cast<Handle>(handle)};
}

void release(Handle handle) {
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace Migration::DirectoryLock
