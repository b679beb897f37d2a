// The POSIX single-key read: termios for the terminal mode, read(2) for the key, poll(2) for
// the rest of a key that the terminal sends as several bytes.

#include "migrator/service/framework/consolekeys.hpp"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Migration {

namespace {

// Puts the terminal into single-key mode for its lifetime and restores the saved mode after.
class RawTerminal {
public:
    explicit RawTerminal(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0)
            return;
        termios raw = saved_;
        // Without ISIG, Ctrl-C arrives as a key instead of ending the process with the
        // terminal left in this mode.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;
    ~RawTerminal() {
        if (active_)
            tcsetattr(fd_, TCSANOW, &saved_);
    }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

std::optional<char> readOneByte(int fd) {
    char key = 0;
    for (;;) {
        const ssize_t got = ::read(fd, &key, 1);
        if (got == 1)
            return key;
        if (got < 0 && errno == EINTR)
            continue;
        return std::nullopt;
    }
}

const char escape = '\033';

// The terminal sends the bytes of one key together: what follows within this time belongs to it.
const int followingByteMs = 50;

// The next byte of the key being read, none when the terminal sends nothing more at once.
std::optional<char> followingByte(int fd) {
    pollfd input{fd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&input, 1, followingByteMs)) < 0 && errno == EINTR) {
    }
    if (ready != 1 || !(input.revents & POLLIN))
        return std::nullopt;
    return readOneByte(fd);
}

bool isCsiFinalByte(char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}

// Reads the rest of the escape sequence whose escape byte was read: "[" parameters and a final
// byte (arrow, editing and most function keys), "O" and one byte (keypad and F1 to F4), or one
// byte after the escape (a key with Alt). A lone Escape has nothing after it.
void consumeEscapeSequence(int fd) {
    const std::optional<char> kind = followingByte(fd);
    if (kind == '[') {
        for (std::optional<char> byte = followingByte(fd); byte && !isCsiFinalByte(*byte); byte = followingByte(fd)) {
        }
    } else if (kind == 'O') {
        followingByte(fd);
    }
}

// The continuation bytes a UTF-8 character announces in its first byte.
int continuationBytes(char first) {
    const auto byte = static_cast<unsigned char>(first);
    return byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
}

// One key as the terminal sends it: the rest of an escape sequence or of a UTF-8 character is
// read too, so that none of it is left for the next reader of the terminal (the shell). A key
// sent as an escape sequence, a lone Escape too, gives '\0', as function and arrow keys do on
// the Windows console: it selects no command and its echo does not disturb the terminal.
std::optional<char> readTerminalKey(int fd) {
    RawTerminal terminal(fd);
    const std::optional<char> key = readOneByte(fd);
    if (key == escape) {
        consumeEscapeSequence(fd);
        return '\0';
    }
    if (key) {
        for (int rest = continuationBytes(*key); rest > 0 && followingByte(fd); --rest) {
        }
    }
    return key;
}

} // namespace

std::optional<char> ConsoleKeys::readKey() {
    if (isatty(STDIN_FILENO))
        return readTerminalKey(STDIN_FILENO);
    return readOneByte(STDIN_FILENO);
}

} // namespace Migration
