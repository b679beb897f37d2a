#include "migrator/service/replacement/finish.hpp"

#include "migrator/service/replacement/companions.hpp"

#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <optional>

namespace Migration {

namespace fs = boost::filesystem;

namespace {

using Severity = Reporter::Severity;

// The folder whose entries a rename of the file changes.
std::string folderOf(const std::string& file) {
    const std::string parent = Files::parentPath(file);
    return parent.empty() ? std::string(".") : parent;
}

// True when anything, a dangling link included, has the name.
bool isPresent(const std::string& path) {
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_not_found;
}

// A plain folder (not a link) with nothing in it.
bool isEmptyFolder(const std::string& path) {
    boost::system::error_code error;
    return isPlainFolder(path) && fs::is_empty(path, error) && !error;
}

// True when acting on path stays inside the data directory; with none, nothing is checked.
bool reachedFrom(const std::string& dataDirectory, const std::string& path) {
    return dataDirectory.empty() || reachedThroughFolders(dataDirectory, path);
}

// The version of file that the record knows: a backup has the stamp of the file it was, a
// retired file or a file of a cleared folder its own; none when the record does not name it.
std::optional<RecordedFile> recordedVersion(const MigrationRecord& record, const std::string& file) {
    for (const RecordedFile& replaced : record.replaced) {
        if (replaced.path + backupSuffix == file)
            return RecordedFile{file, replaced.stamp};
    }
    for (const std::vector<RecordedFile>* entries : {&record.retired, &record.content}) {
        for (const RecordedFile& entry : *entries) {
            if (entry.path == file)
                return entry;
        }
    }
    return std::nullopt;
}

// Deletes the file unless the record knows another version of it; reports what it cannot.
void deleteUnlessChanged(Reporter& reporter, const std::string& file, const MigrationRecord& record) {
    const std::optional<RecordedFile> recorded = recordedVersion(record, file);
    if (recorded && Files::stampOf(file) != recorded->stamp) {
        if (isPresent(file))
            reporter.report(Severity::Warning,
                            "The file '" + file + "' changed after the migration recorded it; it is kept.");
        return;
    }
    if (!Files::deleteFile(file))
        reporter.report(Severity::Warning, "Failed to delete file '" + file + "'.");
}

// Deletes what the cleared folders held, deepest first; a folder only when it is empty then.
void emptyRecordedFolders(Reporter& reporter, const MigrationRecord& record, const std::string& dataDirectory,
                          std::vector<std::string>& changed) {
    for (auto entry = record.content.rbegin(); entry != record.content.rend(); ++entry) {
        if (!reachedFrom(dataDirectory, entry->path))
            continue;
        if (entry->stamp)
            deleteUnlessChanged(reporter, entry->path, record);
        else if (isEmptyFolder(entry->path) && !Files::deleteDirectory(entry->path, false))
            reporter.report(Severity::Warning, "Failed to delete folder '" + entry->path + "'.");
        changed.push_back(folderOf(entry->path));
    }
}

} // namespace

void finishMigration(Reporter& reporter, const MigrationRecord& record, const std::set<std::string>& files,
                     const std::string& dataDirectory) {
    std::vector<std::string> changed;
    emptyRecordedFolders(reporter, record, dataDirectory, changed);
    for (const std::string& file : files) {
        reporter.report(Severity::Information, "Deleting file '" + file + "'.");
        if (reachedFrom(dataDirectory, file))
            deleteUnlessChanged(reporter, file, record);
        changed.push_back(folderOf(file));
    }
    syncFolders(changed);
    if (!dataDirectory.empty() && !removeRecord(dataDirectory))
        reporter.report(Severity::Warning, "Failed to delete file '" + recordFile(dataDirectory) + "'.");
}

} // namespace Migration
