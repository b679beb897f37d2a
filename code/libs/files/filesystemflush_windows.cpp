// Windows: FlushFileBuffers on a handle to a volume flushes every open file of the volume, and
// Microsoft documents that the caller must have administrative privileges for that handle. An
// elevated process flushes each volume once; an ordinary one cannot open the volume and flushes
// each file itself. Renames need no flush here: MoveFileExW writes them through. A network share
// has no volume this process can open and is flushed file by file as well, and so is a volume
// whose flush fails.

#include "libs/files/filesystemflush.hpp"

#include "libs/files/pathencoding.hpp"
#include "libs/string/unicode.hpp"

#include <windows.h>

#include <cwchar>

namespace Files {

namespace {

// The volume GUID path ("\\?\Volume{...}\") of the volume that holds the folder, or the mount
// path of a share that has none; empty when neither can be found.
std::wstring volumeOf(const std::string& folder)
{
    const std::wstring name = systemPath(folder).wstring();
    wchar_t mountPath[MAX_PATH + 1] = {};
    if (name.empty() || !GetVolumePathNameW(name.c_str(), mountPath, MAX_PATH + 1))
        return std::wstring();
    wchar_t volume[MAX_PATH + 1] = {};
    if (!GetVolumeNameForVolumeMountPointW(mountPath, volume, MAX_PATH + 1))
        return mountPath;
    return volume;
}

bool isVolumeGuidPath(const std::wstring& volume)
{
    return volume.rfind(L"\\\\?\\Volume{", 0) == 0;
}

} // namespace

std::optional<std::string> fileSystemOf(const std::string& folder)
{
    const std::wstring volume = volumeOf(folder);
    if (volume.empty())
        return std::nullopt;
    return String::utf16ToUtf8Lenient(std::u16string(volume.begin(), volume.end()));
}

bool flushFileSystem(const std::string& folder)
{
    std::wstring volume = volumeOf(folder);
    if (!isVolumeGuidPath(volume))
        return false;
    // The volume itself is named without the trailing backslash, which would name its root folder.
    volume.pop_back();
    const HANDLE handle = CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // A volume flush refused or failed leaves the files to be flushed one by one, whose own
    // failures then name the file.
    const bool flushed = FlushFileBuffers(handle) != 0;
    CloseHandle(handle);
    return flushed;
}

} // namespace Files
