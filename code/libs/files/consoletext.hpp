#pragma once
// Text for a console. A Windows console shows the bytes written to it in its code page, which
// is rarely UTF-8; text written to it as UTF-16 (WriteConsoleW) shows the same whatever that
// page is. Output redirected to a file or a pipe keeps the program's UTF-8 bytes.

#include <cstdio>
#include <string_view>

namespace Files::ConsoleText {

// True when the standard stream (stdout or stderr) is open on a console whose text is written
// in UTF-16 (Windows); always false on POSIX, whose terminals take UTF-8 bytes. Never throws.
bool isConsole(std::FILE* stream);

// Writes the UTF-8 text to the console of the standard stream as UTF-16, after what the stream
// holds; an invalid sequence shows as the replacement character. False with errno set when the
// console refused it. Only for a stream for which isConsole is true. Never throws.
bool write(std::FILE* stream, std::string_view text);

} // namespace Files::ConsoleText
