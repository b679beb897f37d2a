#pragma once
// Opening a named file as a C stream with a share mode, or creating it exclusively: the runtime
// calls that do it differ per platform.

#include "libs/files/flags.hpp"

#include <cstdio>
#include <string>

namespace Files::SharedOpen {

// Opens the file name (UTF-8) with the open mode text ("r", "w+b", ...), letting other
// processes use the file as the share field of flags allows (on Windows; POSIX has no such
// modes and opens the file as it is). Null with errno set when the file cannot be opened, also
// for a name that is not UTF-8 where the platform needs UTF-16.
std::FILE* open(const std::string& name, const std::string& mode, Flags::Enum flags);

// Creates the file name, which must not exist, and opens it with the mode text ("w", "w+b", ...)
// and share field as open() does. Nothing is followed at the name: anything there, a link or a
// junction included, fails the call (POSIX: O_CREAT|O_EXCL|O_NOFOLLOW; Windows: CREATE_NEW with
// FILE_FLAG_OPEN_REPARSE_POINT). Null with errno set on failure.
std::FILE* createNew(const std::string& name, const std::string& mode, Flags::Enum flags);

} // namespace Files::SharedOpen
