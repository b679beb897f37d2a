// POSIX: the engine's own order (os_unix.c, unixTempFileDir): the directory set by the program,
// $SQLITE_TMPDIR, $TMPDIR, /var/tmp, /usr/tmp and /tmp; the first that is a folder the process
// may write and search.

#include "libs/db/temporaryfolder.hpp"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace Sqlite {

namespace {

bool qualifies(const char* folder)
{
    struct stat status {};
    return folder != nullptr && ::stat(folder, &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(folder, W_OK | X_OK) == 0;
}

} // namespace

std::string temporaryFolder()
{
    const char* const candidates[] = {sqlite3_temp_directory, std::getenv("SQLITE_TMPDIR"), std::getenv("TMPDIR"),
                                      "/var/tmp", "/usr/tmp", "/tmp"};
    for (const char* folder : candidates) {
        if (qualifies(folder))
            return folder;
    }
    return ".";
}

} // namespace Sqlite
