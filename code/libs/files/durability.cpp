#include "libs/files/durability.hpp"

#include "libs/files/filesystemflush.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <map>
#include <optional>
#include <set>

namespace Files {

namespace {

// What one folder holds among the paths to flush.
struct FolderPaths {
    std::vector<std::string> files;
    bool entries = false;
};

// The paths to flush grouped by the file system that holds them; the paths whose file system
// cannot be told are under the empty name, flushed one by one.
using ByFileSystem = std::map<std::string, std::map<std::string, FolderPaths>>;

std::string folderOf(const std::string& file)
{
    const std::string parent = parentPath(file);
    return parent.empty() ? std::string(".") : parent;
}

ByFileSystem groupByFileSystem(const std::vector<std::string>& files, const std::vector<std::string>& folders)
{
    std::map<std::string, FolderPaths> byFolder;
    for (const std::string& file : files)
        byFolder[folderOf(file)].files.push_back(file);
    for (const std::string& folder : folders)
        byFolder[folder].entries = true;
    ByFileSystem grouped;
    for (auto& [folder, paths] : byFolder)
        grouped[fileSystemOf(folder).value_or(std::string())][folder] = std::move(paths);
    return grouped;
}

bool exists(const std::string& folder)
{
    boost::system::error_code error;
    return boost::filesystem::symlink_status(folder, error).type() != boost::filesystem::file_not_found;
}

// Runs one flush; a failure is passed on with the path and gives false.
template <class Flush>
bool attempt(const std::string& path, const FlushFailure& onFailure, Flush flush)
{
    try {
        flush();
        return true;
    } catch (const std::exception& e) {
        if (onFailure)
            onFailure(path, e.what());
        return false;
    }
}

bool flushOneByOne(const std::map<std::string, FolderPaths>& folders, const FlushFailure& onFailure)
{
    bool flushed = true;
    for (const auto& [folder, paths] : folders) {
        for (const std::string& file : paths.files)
            flushed = attempt(file, onFailure, [&file] { syncFile(file); }) && flushed;
        if (paths.entries && exists(folder))
            flushed = attempt(folder, onFailure, [&folder = folder] { syncDirectory(folder); }) && flushed;
    }
    return flushed;
}

} // namespace

bool flushToDisk(const std::vector<std::string>& files, const std::vector<std::string>& folders,
                 const FlushFailure& onFailure)
{
    bool flushed = true;
    for (const auto& [fileSystem, paths] : groupByFileSystem(files, folders)) {
        // Named copies: a lambda cannot capture a structured binding before C++20.
        const std::string anyFolder = paths.begin()->first;
        const auto& itsPaths = paths.begin()->second;
        bool whole = false;
        // A failed whole flush is reported once, for a path it was to make durable.
        const std::string& reported = itsPaths.files.empty() ? anyFolder : itsPaths.files.front();
        if (!fileSystem.empty() && !attempt(reported, onFailure, [&] { whole = flushFileSystem(anyFolder); })) {
            flushed = false;
            continue;
        }
        if (!whole)
            flushed = flushOneByOne(paths, onFailure) && flushed;
    }
    return flushed;
}

} // namespace Files
