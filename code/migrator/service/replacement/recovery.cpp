#include "migrator/service/replacement/recovery.hpp"

#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/replacement/finish.hpp"

#include "libs/files/foldertree.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/exception.hpp>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace Migration {

namespace {

// What the administrator can do about a record that does not fit the data directory.
const char* const restoreAdvice =
    "Nothing was changed: put the file back as the migration left it, or restore the data directory from your "
    "backup, and run the migrator again";
const char* const changedAdvice =
    "The data directory has changed since that migration (for example a backup was restored or the directory "
    "copied), so nothing was changed. If the data is as you want it, delete the migration record and run the "
    "migrator again; else restore the data directory from your backup";

[[noreturn]] void refuse(const std::string& dataDirectory, const std::string& path, const std::string& reason,
                         const char* advice) {
    BOOST_THROW_EXCEPTION(Exceptions::RecordEntryRefused()
                          << Exceptions::Filename_(recordFile(dataDirectory)) << Exceptions::Path_(path)
                          << Exceptions::Reason_(reason) << Exceptions::Advice_(advice));
}

std::string backupOf(const RecordedFile& file) {
    return file.path + backupSuffix;
}

// True when the path names a file (not a folder), whatever it holds.
bool fileExists(const std::string& path) {
    return Files::stampOf(path).has_value();
}

bool backupIsTheSwapped(const RecordedFile& file) {
    return file.stamp && Files::stampOf(backupOf(file)) == file.stamp;
}

// With F missing, only the swap's own rename can have moved it to F.bak: a backup of the
// recorded size is the file kept there even when its modification time changed since (a copy
// without times, a FAT volume at a change of daylight saving time).
bool backupKeptForMissing(const RecordedFile& file) {
    const std::optional<Files::Stamp> backup = Files::stampOf(backupOf(file));
    return file.stamp && backup && backup->size == file.stamp->size;
}

// True when F is the file the swap put in place; a record of the previous form cannot tell, and
// counts F in place as the swap's.
bool isPlaced(const RecordedFile& file) {
    return !file.placed || Files::stampOf(file.path) == file.placed;
}

// A swap had begun when F is missing with its backup kept, or when F.bak is the backup and
// F.new is gone (renamed to F); otherwise an F.bak beside F is someone else's.
bool swapBegan(const RecordedFile& file) {
    if (!fileExists(file.path))
        return backupKeptForMissing(file);
    return backupIsTheSwapped(file) && !fileExists(file.path + newSuffix);
}

// Refuses, before anything is changed, a swapping record that its files do not fit: a replaced
// F that is missing without its backup, or a begun swap whose F is neither the file replaced nor
// the one put in place.
void refuseUnfittingSwap(const MigrationRecord& record, const std::string& dataDirectory) {
    for (const RecordedFile& file : record.replaced) {
        if (!file.stamp)
            continue;
        if (!fileExists(file.path) && !backupKeptForMissing(file))
            refuse(dataDirectory, file.path,
                   "is missing, and its backup '" + backupOf(file) +
                       "' is missing too or not the size of the file the migration kept there",
                   restoreAdvice);
        if (swapBegan(file) && fileExists(file.path) && !isPlaced(file) &&
            Files::stampOf(file.path) != file.stamp)
            refuse(dataDirectory, file.path,
                   "is neither the file the migration replaced nor the one it put in place (another size or "
                   "modification time)",
                   changedAdvice);
    }
}

// Refuses, before anything is deleted, a committed record whose replaced files are not the ones
// it put in place.
void refuseChangedData(const MigrationRecord& record, const std::string& dataDirectory) {
    for (const RecordedFile& file : record.replaced) {
        if (file.placed && Files::stampOf(file.path) != file.placed)
            refuse(dataDirectory, file.path,
                   "is not the file the finished migration put in place (it is missing, or has another size or "
                   "modification time)",
                   changedAdvice);
    }
}

// Puts each begun swap's backup back as F, latest first, each rename in F's folder as held from
// the data directory down. Throws on the first rename that fails.
std::vector<std::string> undoSwap(Reporter& reporter, const MigrationRecord& record, const std::string& dataDirectory) {
    Files::FolderTree folders(dataDirectory);
    std::vector<std::string> changed;
    for (auto file = record.replaced.rbegin(); file != record.replaced.rend(); ++file) {
        if (!swapBegan(*file))
            continue;
        reporter.report(Reporter::Severity::Information, "Reverting a replacement of the file '" + file->path + "'.");
        const std::shared_ptr<const Files::Folder> folder = folders.holding(file->path);
        if (!folder)
            BOOST_THROW_EXCEPTION(Exceptions::FolderIsLink() << Exceptions::Directory_(Files::parentPath(file->path)));
        const std::string name = Files::filename(file->path);
        const boost::system::error_code error = folder->rename(name + backupSuffix, name);
        if (error)
            throw boost::filesystem::filesystem_error("rename", backupOf(*file), file->path, error);
        changed.push_back(Files::parentPath(file->path));
    }
    return changed;
}

void finishCommitted(Reporter& reporter, const MigrationRecord& record, const std::string& dataDirectory) {
    refuseChangedData(record, dataDirectory);
    reporter.report(Reporter::Severity::Information,
                    "Finishing the migration recorded in '" + recordFile(dataDirectory) + "'.");
    std::set<std::string> files;
    for (const RecordedFile& file : record.retired)
        files.insert(file.path);
    for (const RecordedFile& file : record.replaced)
        files.insert(backupOf(file));
    finishMigration(reporter, record, files, dataDirectory);
}

} // namespace

void recoverInterruptedMigration(Reporter& reporter, const std::string& dataDirectory, const RecordScope& scope) {
    const std::optional<MigrationRecord> record = readRecord(dataDirectory, scope);
    if (!record) {
        discardUnfinishedRecord(dataDirectory);
        return;
    }
    if (record->state == MigrationRecord::State::Committed)
        return finishCommitted(reporter, *record, dataDirectory);
    refuseUnfittingSwap(*record, dataDirectory);
    reporter.report(Reporter::Severity::Information,
                    "Undoing the unfinished migration recorded in '" + recordFile(dataDirectory) + "'.");
    if (syncFolders(undoSwap(reporter, *record, dataDirectory)))
        removeRecord(dataDirectory);
}

} // namespace Migration
