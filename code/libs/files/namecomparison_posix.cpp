// POSIX file systems compare names byte for byte.

#include "libs/files/namecomparison.hpp"

namespace Files {

bool isSameName(const std::string& a, const std::string& b)
{
    return a == b;
}

} // namespace Files
