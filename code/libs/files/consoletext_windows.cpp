// A console is told from a file or pipe by GetConsoleMode, which only a console handle answers;
// WriteConsoleW takes UTF-16 and ignores the console's output code page.

#include "libs/files/consoletext.hpp"

#include "libs/files/lasterror.hpp"
#include "libs/string/unicode.hpp"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

namespace Files::ConsoleText {

namespace {

HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

bool isConsole(std::FILE* stream)
{
    DWORD mode = 0;
    return (stream == stdout || stream == stderr) && GetConsoleMode(handleOf(stream), &mode) != 0;
}

bool write(std::FILE* stream, std::string_view text)
{
    std::fflush(stream);
    const std::u16string units = String::utf8ToUtf16Lenient(text);
    if (units.empty() && !text.empty()) {
        errno = ENOMEM;
        return false;
    }
    const HANDLE console = handleOf(stream);
    std::size_t done = 0;
    while (done < units.size()) {
        // WriteConsoleW takes a limited number of characters at once; a chunk never ends
        // between the two halves of a surrogate pair.
        std::size_t chunk = std::min<std::size_t>(units.size() - done, 16 * 1024);
        if (done + chunk < units.size() && isHighSurrogate(units[done + chunk - 1]))
            --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(console, units.data() + done, static_cast<DWORD>(chunk), &written, nullptr) || written == 0) {
            errno = lastErrorNumber();
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace Files::ConsoleText
