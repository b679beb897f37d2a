/*
 * Converts text between UTF-8 and UTF-16 in two ways. The strict converters check the input first
 * and throw a String::Exceptions error that names the position. The lenient ones repair the input
 * first and give an empty result on any failure. Repair goes through decodeUtf8 or decodeUtf16,
 * which walk the input once: each decoded code point goes to one callback, and each run of
 * undecodable units goes to another through InvalidRun. The strict converters hand only checked
 * input to utfcpp's unchecked routines, so the check must come first.
 */
#include "libs/string/unicode.hpp"

#include "libs/string/exceptions.hpp"

#include <utf8.h>

#include <iterator>

namespace String {

namespace {

constexpr std::uint32_t maxCodePoint = 0x10FFFF;
constexpr char16_t replacementUnit = 0xFFFD;
constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

// High surrogates lie in 0xD800–0xDBFF and low ones in 0xDC00–0xDFFF; a high followed by a low
// encodes one code point from 0x10000 up.
bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Counts invalid units and reports each run once, when a valid code point follows or at the end.
class InvalidRun {
public:
    // Only a reference to the handler is kept, so the handler must outlive the object; the
    // decoders keep both in the same stack frame.
    explicit InvalidRun(const InvalidRunHandler& onInvalid) : onInvalid_(onInvalid) {}

    void count() { ++count_; }

    // Only a non-zero count is reported, so the decoders can flush before every valid code point
    // and again at the end without reporting empty runs.
    void flush()
    {
        if (count_ != 0) {
            const std::size_t reported = count_;
            count_ = 0;
            onInvalid_(reported);
        }
    }

private:
    const InvalidRunHandler& onInvalid_;
    std::size_t count_ = 0;
};

// Points from 0x10000 up become a pair built from the top and bottom ten bits of codePoint -
// 0x10000. For example, 0x1F600 gives offset 0xF600, high 0xD800 + 0x3D = 0xD83D and low 0xDC00 +
// 0x200 = 0xDE00.
void appendUtf16(std::u16string& output, char32_t codePoint)
{
    if (codePoint >= 0x10000) {
        const std::uint32_t offset = codePoint - 0x10000;
        output.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
        output.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
    else {
        output.push_back(static_cast<char16_t>(codePoint));
    }
}

// Every surrogate of the text stands in a high-low pair (see utf16ToUtf8 for the failures).
void checkSurrogatePairs(std::u16string_view text)
{
    // Throws at the first fault: a low with no high before it, a high as the last unit (position
    // text.size()), or a high followed by a non-low. The index steps over the low of each good
    // pair, so that low is not taken for a lone one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isLowSurrogate(text[i]))
            BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf16FirstSurrogate() << Exceptions::Utf16Code_(text[i])
                                                                           << Exceptions::ErrorPosition_(i));
        if (!isHighSurrogate(text[i]))
            continue;
        ++i;
        if (i == text.size())
            BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf16SecondSurrogate() << Exceptions::ErrorPosition_(i));
        if (!isLowSurrogate(text[i]))
            BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf16SecondSurrogate() << Exceptions::Utf16Code_(text[i])
                                                                            << Exceptions::ErrorPosition_(i));
    }
}

} // namespace

void checkUtf32Code(std::uint32_t code)
{
    if (code > maxCodePoint)
        BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf32Code() << Exceptions::Utf32Code_(code));
}

void checkUtf16FirstSurrogate(std::uint16_t unit)
{
    if (!isHighSurrogate(unit))
        BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf16FirstSurrogate() << Exceptions::Utf16Code_(unit));
}

void checkUtf16SecondSurrogate(std::uint16_t unit)
{
    if (!isLowSurrogate(unit))
        BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf16SecondSurrogate() << Exceptions::Utf16Code_(unit));
}

// A high surrogate is held until the next unit decides its fate; anything but a low makes the held
// high invalid. For example, D800 D800 DC00 0041 reports one run of 1, then U+10000, then 'A'.
void decodeUtf16(const char16_t* first, const char16_t* last, const CodePointHandler& onCodePoint,
                 const InvalidRunHandler& onInvalid)
{
    InvalidRun invalid(onInvalid);
    bool highPending = false;
    char16_t high = 0;
    for (; first != last; ++first) {
        const char16_t unit = *first;
        if (isHighSurrogate(unit)) {
            if (highPending)
                invalid.count();
            high = unit;
            highPending = true;
        }
        else if (isLowSurrogate(unit)) {
            if (!highPending) {
                invalid.count();
                continue;
            }
            invalid.flush();
            checkUtf16FirstSurrogate(high);
            checkUtf16SecondSurrogate(unit);
            highPending = false;
            onCodePoint(static_cast<char32_t>((high - 0xD800) * 0x400 + (unit - 0xDC00) + 0x10000));
        }
        else {
            if (highPending) {
                invalid.count();
                highPending = false;
            }
            invalid.flush();
            onCodePoint(unit);
        }
    }
    // A high still held at the end has no partner and joins the last run.
    if (highPending)
        invalid.count();
    invalid.flush();
}

// A byte where no valid sequence starts is skipped alone and counted, so the bytes of a broken
// sequence and their invalid neighbours form one run.
void decodeUtf8(const char* first, const char* last, const CodePointHandler& onCodePoint,
                const InvalidRunHandler& onInvalid)
{
    InvalidRun invalid(onInvalid);
    while (first != last) {
        std::uint32_t codePoint = 0;
        // The decoder leaves `first` in place on failure and past the sequence on success.
        if (utf8::internal::validate_next(first, last, codePoint) != utf8::internal::UTF8_OK) {
            ++first;
            invalid.count();
            continue;
        }
        invalid.flush();
        onCodePoint(codePoint);
    }
    invalid.flush();
}

// Each invalid run becomes one replacementUnit whatever its length, and valid points are encoded
// again unchanged.
std::u16string fixUtf16(std::u16string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    decodeUtf16(
        text.data(), text.data() + text.size(),
        [&result](char32_t codePoint) {
            checkUtf32Code(codePoint);
            appendUtf16(result, codePoint);
        },
        [&result](std::size_t) { result.push_back(replacementUnit); });
    return result;
}

std::string fixUtf8(std::string_view text)
{
    // Nearly every text is valid, and a valid one decodes to itself: copied as it is.
    if (utf8::find_invalid(text.begin(), text.end()) == text.end())
        return std::string(text);
    // For invalid input, the text is rebuilt point by point, and each run of bad bytes is replaced
    // by one replacementUtf8.
    std::string result;
    result.reserve(text.size());
    decodeUtf8(
        text.data(), text.data() + text.size(),
        [&result](char32_t codePoint) {
            checkUtf32Code(codePoint);
            utf8::append(codePoint, std::back_inserter(result));
        },
        [&result](std::size_t) { result.append(replacementUtf8); });
    return result;
}

void checkUtf8(std::string_view text)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* const fault = utf8::find_invalid(begin, end);
    if (fault != end)
        BOOST_THROW_EXCEPTION(Exceptions::InvalidUtf8String()
                              << Exceptions::ErrorPosition_(static_cast<std::size_t>(fault - begin)));
}

// text.size() units are enough, because no UTF-8 sequence gives more UTF-16 units than it has
// bytes.
std::u16string utf8ToUtf16(std::string_view text)
{
    checkUtf8(text);
    std::u16string result;
    result.reserve(text.size());
    utf8::unchecked::utf8to16(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

// The unchecked converter assumes well-formed pairs, so checkSurrogatePairs must run first.
std::string utf16ToUtf8(std::u16string_view text)
{
    checkSurrogatePairs(text);
    std::string result;
    result.reserve(text.size());
    utf8::unchecked::utf16to8(text.begin(), text.end(), std::back_inserter(result));
    return result;
}

// Because the input is repaired first, the strict converter does not fail on encoding; any
// exception still gives an empty string, which keeps the function noexcept.
std::u16string utf8ToUtf16Lenient(std::string_view text) noexcept
{
    try {
        return utf8ToUtf16(fixUtf8(text));
    }
    catch (...) {
        return std::u16string();
    }
}

std::string utf16ToUtf8Lenient(std::u16string_view text) noexcept
{
    try {
        return utf16ToUtf8(fixUtf16(text));
    }
    catch (...) {
        return std::string();
    }
}

std::string utf16ToUtf8Lenient(const char16_t* text) noexcept
{
    // Null is taken as empty text, since a u16string_view cannot be built from a null pointer.
    if (text == nullptr)
        return std::string();
    return utf16ToUtf8Lenient(std::u16string_view(text));
}

} // namespace String
