#pragma once
// The encoding of the program's console output: its texts are UTF-8 on every platform.

namespace Migration::ConsoleOutput {

// Makes the console show the program's UTF-8 output as such. Windows: what the standard output
// and error streams (std::cout, std::cerr) write to a console goes out as UTF-16 through
// WriteConsoleW, so the console's code page is never changed and the administrator's console
// keeps its own; POSIX terminals take the bytes as they are. Output redirected to a file or
// pipe keeps its UTF-8 bytes unchanged. Call once at the start; never throws.
void useUtf8();

} // namespace Migration::ConsoleOutput
