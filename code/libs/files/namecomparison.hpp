#pragma once
// Whether two names of entries in one folder name the same entry, compared as the platform's
// file systems compare names.

#include <string>

namespace Files {

// True when the file system takes the two UTF-8 names for one entry of a folder. POSIX: the
// bytes are equal. Windows: the names are equal without regard to letter case, as NTFS, FAT and
// exFAT compare them (a name that is not UTF-8 equals only itself byte for byte). Never throws.
bool isSameName(const std::string& a, const std::string& b);

} // namespace Files
