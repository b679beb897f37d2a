// The Windows single-key read: on a console, one whole key event read with ReadConsoleInputW in
// a console mode of its own (no line editing, no echo, Ctrl-C read as a key, no keys sent as
// escape sequences), so that an arrow, a function key or Escape is one event and nothing of it
// is left for the shell; one byte of standard input otherwise, so keys can be piped in.

#include "migrator/service/framework/consolekeys.hpp"

#include <windows.h>
#include <io.h>

namespace Migration {

namespace {

// Gives the console input the mode of a single-key read for the object's lifetime and its own
// mode back afterwards, also when the read fails.
class SingleKeyMode {
public:
    SingleKeyMode(HANDLE console, DWORD mode)
        : console_(console), mode_(mode), switched_(SetConsoleMode(console, 0) != 0) {}
    SingleKeyMode(const SingleKeyMode&) = delete;
    SingleKeyMode& operator=(const SingleKeyMode&) = delete;
    ~SingleKeyMode() {
        if (switched_)
            SetConsoleMode(console_, mode_);
    }

private:
    HANDLE console_;
    DWORD mode_;
    bool switched_;
};

// Keys that only change what another key gives; pressed alone they are no key.
bool isModifier(WORD key) {
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    default:
        return false;
    }
}

// The next key pressed, its release and other events passed over; none when the read fails.
std::optional<KEY_EVENT_RECORD> nextKeyDown(HANDLE console) {
    for (;;) {
        INPUT_RECORD event{};
        DWORD read = 0;
        if (!ReadConsoleInputW(console, &event, 1, &read) || read != 1)
            return std::nullopt;
        const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
        const bool pressed = event.EventType == KEY_EVENT && key.bKeyDown;
        if (pressed && (key.uChar.UnicodeChar != 0 || !isModifier(key.wVirtualKeyCode)))
            return key;
    }
}

const wchar_t escape = 0x1B;

// The first byte of the character's UTF-8 form; for the first half of a surrogate pair, of the
// pair's.
char firstUtf8Byte(wchar_t unit) {
    if (unit < 0x80)
        return static_cast<char>(unit);
    if (unit < 0x800)
        return static_cast<char>(0xC0 | (unit >> 6));
    if (unit >= 0xD800 && unit < 0xDC00)
        return static_cast<char>(0xF0 | ((unit - 0xD800 + 0x40) >> 8));
    return static_cast<char>(0xE0 | (unit >> 12));
}

// A key without a character (arrow, function key) and Escape give '\0', as a terminal's escape
// sequence does on POSIX; a character gives the first byte of its UTF-8 form, and the second
// half of a surrogate pair is read with it.
std::optional<char> readConsoleKey(HANDLE console, DWORD mode) {
    const SingleKeyMode single(console, mode);
    const std::optional<KEY_EVENT_RECORD> key = nextKeyDown(console);
    if (!key)
        return std::nullopt;
    const wchar_t unit = key->uChar.UnicodeChar;
    if (unit == 0 || unit == escape)
        return '\0';
    if (unit >= 0xD800 && unit < 0xDC00)
        nextKeyDown(console);
    return firstUtf8Byte(unit);
}

std::optional<char> readOneByte() {
    char key = 0;
    if (_read(0, &key, 1) == 1)
        return key;
    return std::nullopt;
}

} // namespace

std::optional<char> ConsoleKeys::readKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return GetConsoleMode(input, &mode) ? readConsoleKey(input, mode) : readOneByte();
}

} // namespace Migration
