// The Windows write-access query: CreateFileW with CREATE_NEW of a hidden probe file whose name
// holds the process and thread numbers, opened with FILE_FLAG_DELETE_ON_CLOSE, so it is gone
// when the handle is closed; CREATE_NEW never opens a file that is already there.

#include "libs/files/writeaccess.hpp"

#include "libs/files/lasterror.hpp"
#include "libs/files/pathencoding.hpp"

#include <windows.h>

#include <string>

namespace Files {

boost::system::error_code writeAccessIn(const std::string& folder)
{
    const std::string probe = folder + "\\migration-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(GetCurrentThreadId()) + ".tmp";
    const HANDLE handle = CreateFileW(systemPath(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A file of that name already there proves nothing about the rights; it is not touched.
        if (GetLastError() == ERROR_FILE_EXISTS)
            return boost::system::error_code();
        return boost::system::error_code(lastErrorNumber(), boost::system::generic_category());
    }
    CloseHandle(handle);
    return boost::system::error_code();
}

} // namespace Files
