// The POSIX write-access query: faccessat with the effective identity (AT_EACCESS), which also
// reports a read-only file system.

#include "libs/files/writeaccess.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Files {

boost::system::error_code writeAccessIn(const std::string& folder)
{
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return boost::system::error_code();
    return boost::system::error_code(errno, boost::system::generic_category());
}

} // namespace Files
