#pragma once
// One flush of a whole file system: where the platform documents a call that forces everything
// written to a file system onto its storage device, a run that wrote many files flushes each file
// system once instead of each file and folder by itself (see durability.hpp).

#include <optional>
#include <string>

namespace Files {

// Names the file system that holds the existing folder: folders on the same file system give the
// same text. None when the folder cannot be examined. Never throws.
std::optional<std::string> fileSystemOf(const std::string& folder);

// Forces everything written to the file system that holds the folder, file contents and folder
// entries alike, onto the storage device with the platform's one call for that. False, with
// nothing done, where that file system or this process has no such call: the caller then flushes
// each file and folder itself. Throws OpenFile or WriteFile with Filename_ and the error number
// tags when the flush itself failed.
bool flushFileSystem(const std::string& folder);

} // namespace Files
