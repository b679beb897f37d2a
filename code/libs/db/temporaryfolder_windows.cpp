// Windows: the directory set by the program, else the folder GetTempPathW names (os_win.c,
// winGetTempname), which Boost.Filesystem's temp_directory_path asks for.

#include "libs/db/temporaryfolder.hpp"

#include <boost/filesystem/operations.hpp>

#include <sqlite3.h>

namespace Sqlite {

std::string temporaryFolder()
{
    if (sqlite3_temp_directory != nullptr)
        return sqlite3_temp_directory;
    boost::system::error_code error;
    const boost::filesystem::path folder = boost::filesystem::temp_directory_path(error);
    return error ? std::string(".") : folder.string();
}

} // namespace Sqlite
