// Windows: GetFileAttributesExW, which describes a reparse point (a symbolic link, a junction)
// itself rather than its target.

#include "libs/files/stamp.hpp"

#include <boost/filesystem/path.hpp>

#include <windows.h>

namespace Files {

Examined examine(const std::string& name)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // The name goes through boost::filesystem::path to get the wide text that the W call needs.
    if (!GetFileAttributesExW(boost::filesystem::path(name).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        return {std::nullopt, error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND};
    }
    const DWORD folder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Only a plain directory is turned away; a directory that is also a reparse point (a junction
    // or a directory link) gets a stamp as a file of its own, which matches lstat's never-follow
    // rule.
    if ((data.dwFileAttributes & folder) == FILE_ATTRIBUTE_DIRECTORY)
        return {};
    const auto wide = [](DWORD high, DWORD low) {
        // The two 32-bit halves form one 64-bit value; for example, high 1 and low 5 give
        // 4294967301.
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return {Stamp{wide(data.nFileSizeHigh, data.nFileSizeLow),
                  static_cast<std::int64_t>(wide(data.ftLastWriteTime.dwHighDateTime,
                                                 data.ftLastWriteTime.dwLowDateTime))}};
}

std::optional<Stamp> stampOf(const std::string& name)
{
    return examine(name).stamp;
}

} // namespace Files
