#pragma once
// Whether this process may create and delete files in a folder: asked before a run writes there,
// so that missing rights refuse it before anything is written.

#include <boost/system/error_code.hpp>

#include <string>

namespace Files {

// The error that creating or deleting a file in the existing folder meets for want of rights
// (access denied, a read-only file system), none when this process may. POSIX asks the kernel
// with the process's effective identity; Windows, where only the file system applies a folder's
// access control list, creates a new hidden probe file with a name of its own there, deleted
// when it is closed. Never throws.
boost::system::error_code writeAccessIn(const std::string& folder);

} // namespace Files
