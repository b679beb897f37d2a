// The Windows console shows bytes in its output code page, by default an OEM one. The standard
// streams that are open on a console get a buffer that hands their UTF-8 text to the console as
// UTF-16 instead, so that the code page is left as the administrator had it.

#include "migrator/service/framework/consoleoutput.hpp"

#include "libs/files/consoletext.hpp"

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>

namespace Migration::ConsoleOutput {

namespace {

// The length of the longest prefix of text that ends with a complete UTF-8 sequence (or a
// byte that no continuation can complete); the rest waits for the bytes that complete it.
std::size_t completePrefix(const std::string& text) {
    std::size_t lead = text.size();
    std::size_t continuations = 0;
    while (lead > 0 && continuations < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuations;
    }
    if (lead == 0)
        return text.size();
    const auto byte = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > continuations + 1 && byte < 0xF8 ? lead - 1 : text.size();
}

// Writes what the stream gets to the console of a standard C stream, whole UTF-8 sequences
// at a time, at once, so that its order with the C stream's own writes stays as written.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(std::FILE* stream) : stream_(stream) {}

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof()))
            return traits_type::not_eof(character);
        const char byte = traits_type::to_char_type(character);
        return xsputn(&byte, 1) == 1 ? character : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        pending_.append(bytes, static_cast<std::size_t>(count));
        const std::size_t complete = completePrefix(pending_);
        if (complete == 0)
            return count;
        const bool written = Files::ConsoleText::write(stream_, std::string_view(pending_).substr(0, complete));
        pending_.erase(0, complete);
        return written ? count : 0;
    }

private:
    std::FILE* stream_;
    std::string pending_;
};

// The buffer is never freed: the stream may write to it until the process ends.
void useConsoleBuffer(std::ostream& stream, std::FILE* cStream) {
    if (Files::ConsoleText::isConsole(cStream))
        stream.rdbuf(new ConsoleBuffer(cStream));
}

} // namespace

void useUtf8() {
    useConsoleBuffer(std::cout, stdout);
    useConsoleBuffer(std::cerr, stderr);
}

} // namespace Migration::ConsoleOutput
