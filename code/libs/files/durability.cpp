#include "libs/files/durability.hpp"

#include "libs/files/filesystemflush.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace Files {

namespace {

// One path to flush with the folder it is in (a view into the path itself, so that a run of many
// files groups them without copying each).
struct Target {
    std::string_view folder;
    std::string_view path;
    // The folder's entries are flushed, not a file's content.
    bool entries;
};

// The targets sorted by folder, each folder's files before its entries.
std::vector<Target> targetsByFolder(const std::vector<std::string_view>& files,
                                    const std::vector<std::string_view>& folders)
{
    std::vector<Target> targets;
    targets.reserve(files.size() + folders.size());
    for (const std::string_view file : files)
        targets.push_back({folderOf(file), file, false});
    for (const std::string_view folder : folders)
        targets.push_back({folder, folder, true});
    std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
        return a.folder != b.folder ? a.folder < b.folder : a.entries < b.entries;
    });
    return targets;
}

// The targets of one file system: runs [first, last) of one folder each in the sorted targets.
using FolderRuns = std::vector<std::pair<std::size_t, std::size_t>>;

// The targets grouped by the file system that holds their folder, asked once per folder; the
// folders whose file system cannot be told are under the empty name, flushed one by one.
std::map<std::string, FolderRuns> groupByFileSystem(const std::vector<Target>& targets)
{
    std::map<std::string, FolderRuns> grouped;
    for (std::size_t first = 0; first < targets.size();) {
        std::size_t last = first + 1;
        while (last < targets.size() && targets[last].folder == targets[first].folder)
            ++last;
        const std::optional<std::string> fileSystem = fileSystemOf(std::string(targets[first].folder));
        grouped[fileSystem.value_or(std::string())].emplace_back(first, last);
        first = last;
    }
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

bool flushOneByOne(const std::vector<Target>& targets, const FolderRuns& runs, const FlushFailure& onFailure)
{
    bool flushed = true;
    for (const auto& [first, last] : runs) {
        for (std::size_t index = first; index < last; ++index) {
            const std::string path(targets[index].path);
            if (!targets[index].entries)
                flushed = attempt(path, onFailure, [&path] { syncFile(path); }) && flushed;
            else if (exists(path))
                flushed = attempt(path, onFailure, [&path] { syncDirectory(path); }) && flushed;
        }
    }
    return flushed;
}

} // namespace

bool flushToDisk(const std::vector<std::string_view>& files, const std::vector<std::string_view>& folders,
                 const FlushFailure& onFailure)
{
    const std::vector<Target> targets = targetsByFolder(files, folders);
    bool flushed = true;
    for (const auto& [fileSystem, runs] : groupByFileSystem(targets)) {
        const Target& first = targets[runs.front().first];
        // A failed whole flush is reported once, for a path it was to make durable.
        const std::string reported(first.path);
        bool whole = false;
        if (!fileSystem.empty() &&
            !attempt(reported, onFailure, [&] { whole = flushFileSystem(std::string(first.folder)); })) {
            flushed = false;
            continue;
        }
        if (!whole)
            flushed = flushOneByOne(targets, runs, onFailure) && flushed;
    }
    return flushed;
}

} // namespace Files
