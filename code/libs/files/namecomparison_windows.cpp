// Windows file systems do not tell names apart by letter case: CompareStringOrdinal ignoring
// case maps both names through the system's upper-case table, which is what NTFS does.

#include "libs/files/namecomparison.hpp"

#include "libs/string/unicode.hpp"

#include <windows.h>

#include <exception>

namespace Files {

bool isSameName(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    try {
        const std::u16string first = String::utf8ToUtf16(a);
        const std::u16string second = String::utf8ToUtf16(b);
        return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(first.data()), static_cast<int>(first.size()),
                                    reinterpret_cast<const wchar_t*>(second.data()), static_cast<int>(second.size()),
                                    TRUE) == CSTR_EQUAL;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace Files
