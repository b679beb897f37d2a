#include "migrator/service/replacement/finish.hpp"

#include "migrator/service/replacement/companions.hpp"

#include "libs/files/durability.hpp"
#include "libs/files/foldertree.hpp"
#include "libs/files/pathencoding.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace Migration {

namespace fs = boost::filesystem;

namespace {

using Severity = Reporter::Severity;
// The version of each file that the record knows: a backup has the stamp of the file it was, a
// retired file or a file of a cleared folder its own. Looked up by the record's own paths, so
// that a run of many files holds no second copy of them.
class Versions {
public:
    explicit Versions(const MigrationRecord& record) {
        for (const RecordedFile& replaced : record.replaced)
            backedUp_.push_back(&replaced);
        for (const std::vector<RecordedFile>* entries : {&record.retired, &record.content}) {
            for (const RecordedFile& entry : *entries)
                own_.push_back(&entry);
        }
        for (std::vector<const RecordedFile*>* entries : {&backedUp_, &own_})
            std::stable_sort(entries->begin(), entries->end(), byPath);
    }

    // The recorded version of the file, or null when the record does not know it.
    const std::optional<Files::Stamp>* find(const std::string& file) const {
        const std::string_view name(file);
        const std::string_view suffix(backupSuffix);
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            if (const RecordedFile* replaced = lookUp(backedUp_, name.substr(0, name.size() - suffix.size())))
                return &replaced->stamp;
        }
        const RecordedFile* entry = lookUp(own_, name);
        return entry != nullptr ? &entry->stamp : nullptr;
    }

private:
    static bool byPath(const RecordedFile* a, const RecordedFile* b) { return a->path < b->path; }

    // The first entry with the path, as the first one recorded is the one that counts.
    static const RecordedFile* lookUp(const std::vector<const RecordedFile*>& entries, std::string_view path) {
        const auto found = std::lower_bound(entries.begin(), entries.end(), path,
                                            [](const RecordedFile* entry, std::string_view key) { return entry->path < key; });
        return found != entries.end() && (*found)->path == path ? *found : nullptr;
    }

    std::vector<const RecordedFile*> backedUp_;
    std::vector<const RecordedFile*> own_;
};

// The folders that the deletions act in (Files::FolderTree), and those that something was removed
// from, to be synced once at the end. The folders are views into the paths acted on, which must
// outlive it: a run of many files names as many folders.
class Folders {
public:
    explicit Folders(const std::string& dataDirectory) : tree_(dataDirectory) {}

    // The folder that holds path; null when it cannot be reached without a link.
    std::shared_ptr<const Files::Folder> holding(const std::string& path) { return tree_.holding(path); }

    // Closes the folder and every one below it, before the folder itself is removed.
    void forget(const std::string& path) {
        changed_.erase(std::remove_if(changed_.begin(), changed_.end(),
                                      [&](std::string_view folder) {
                                          return folder == path || Files::isBelow(std::string(folder), path);
                                      }),
                       changed_.end());
        tree_.forget(path);
    }

    // Notes that an entry was removed from the folder that holds path.
    void markChanged(const std::string& path) {
        const std::string_view folder = Files::folderOf(path);
        if (changed_.empty() || changed_.back() != folder)
            changed_.push_back(folder);
    }

    // True when the entry at path is there and reached without a link, although its folder could
    // not be opened (the system refused it): its deletion failed rather than was avoided.
    bool isBlocked(const std::string& path) const {
        boost::system::error_code error;
        const bool present = fs::symlink_status(Files::systemPath(path), error).type() != fs::file_not_found;
        return present && (tree_.root().empty() || reachedThroughFolders(tree_.root(), path));
    }

    // Puts the removals in each folder that something was removed from on disk, before the
    // record goes: once per file system where it offers a whole flush, else each folder once.
    void syncChanged() {
        std::sort(changed_.begin(), changed_.end());
        changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
        Files::flushToDisk({}, changed_);
    }

private:
    Files::FolderTree tree_;
    std::vector<std::string_view> changed_;
};

bool isKeptAsItIs(const boost::system::error_code& error) {
    using boost::system::errc::errc_t;
    return error == errc_t::no_such_file_or_directory || error == errc_t::directory_not_empty ||
           error == errc_t::not_a_directory || error == errc_t::file_exists;
}

// Deletes the file unless the record knows another version of it, or it is no longer reached
// from the data directory without a link; reports what it cannot delete.
void deleteUnlessChanged(Reporter& reporter, Folders& folders, const std::string& file, const Versions& versions) {
    const std::shared_ptr<const Files::Folder> folder = folders.holding(file);
    if (folder == nullptr) {
        if (folders.isBlocked(file))
            reporter.report(Severity::Warning, "Failed to delete file '" + file + "'.");
        return;
    }
    const std::string name = Files::filename(file);
    const std::optional<Files::Stamp>* recorded = versions.find(file);
    if (recorded != nullptr && folder->stampOf(name) != *recorded) {
        if (folder->has(name))
            reporter.report(Severity::Warning,
                            "The file '" + file + "' changed after the migration recorded it; it is kept.");
        return;
    }
    const boost::system::error_code error = folder->removeFile(name);
    if (error && error != boost::system::errc::no_such_file_or_directory)
        reporter.report(Severity::Warning, "Failed to delete file '" + file + "'.");
    else
        folders.markChanged(file);
}

// Deletes a folder that the deletions before it have emptied; one that is not empty, or is no
// longer a folder, is kept as it is.
void deleteEmptiedFolder(Reporter& reporter, Folders& folders, const std::string& path) {
    folders.forget(path);
    const std::shared_ptr<const Files::Folder> parent = folders.holding(path);
    if (parent == nullptr)
        return;
    const boost::system::error_code error = parent->removeFolder(Files::filename(path));
    if (!error)
        folders.markChanged(path);
    else if (!isKeptAsItIs(error))
        reporter.report(Severity::Warning, "Failed to delete folder '" + path + "'.");
}

// Deletes what the cleared folders held, deepest first.
void emptyRecordedFolders(Reporter& reporter, Folders& folders, const MigrationRecord& record,
                          const Versions& versions) {
    for (auto entry = record.content.rbegin(); entry != record.content.rend(); ++entry) {
        if (entry->stamp)
            deleteUnlessChanged(reporter, folders, entry->path, versions);
        else
            deleteEmptiedFolder(reporter, folders, entry->path);
    }
}

} // namespace

void finishMigration(Reporter& reporter, const MigrationRecord& record, const std::set<std::string>& files,
                     const std::string& dataDirectory) {
    const Versions versions(record);
    Folders folders(dataDirectory);
    emptyRecordedFolders(reporter, folders, record, versions);
    for (const std::string& file : files) {
        reporter.report(Severity::Information, "Deleting file '" + file + "'.");
        deleteUnlessChanged(reporter, folders, file, versions);
    }
    folders.syncChanged();
    if (!dataDirectory.empty() && !removeRecord(dataDirectory))
        reporter.report(Severity::Warning, "Failed to delete file '" + recordFile(dataDirectory) + "'.");
}

} // namespace Migration
