// POSIX terminals take the program's UTF-8 bytes as they are.

#include "libs/files/consoletext.hpp"

#include <cerrno>

namespace Files::ConsoleText {

bool isConsole(std::FILE* /*stream*/)
{
    return false;
}

bool write(std::FILE* /*stream*/, std::string_view /*text*/)
{
    errno = ENOTTY;
    return false;
}

} // namespace Files::ConsoleText
