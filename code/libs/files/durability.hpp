#pragma once
// Making what a run wrote survive a power failure in as few flushes as the platform allows: the
// content of new files and the entries of folders whose names changed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Files {

// Called with a path and the reason when flushing it failed; must not throw.
using FlushFailure = std::function<void(const std::string& path, const std::string& reason)>;

// Forces the content of every file and the entries of every folder onto the storage device. Each
// file system that holds any of them and offers a whole flush (flushFileSystem) is flushed once,
// whatever the number of files and folders on it; on any other, each file (syncFile) and each
// folder (syncDirectory) is flushed by itself. A folder that does not exist has nothing to flush;
// a file that does not exist fails where files are flushed one by one (a whole flush does not
// look at them). Calls onFailure with the path and the reason of each failure and returns false
// then; a failed whole flush is reported once, for the first file on that file system (or folder
// when it has none). The paths are views, so that a run of many files lists them without copies.
// Never throws.
bool flushToDisk(const std::vector<std::string_view>& files, const std::vector<std::string_view>& folders,
                 const FlushFailure& onFailure = {});

} // namespace Files
