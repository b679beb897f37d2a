#include "migrator/service/replacement/swap.hpp"

#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/interrupts/interrupts.hpp"

#include "libs/files/durability.hpp"
#include "libs/files/foldertree.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

namespace Migration {

namespace fs = boost::filesystem;

namespace {

using Severity = Reporter::Severity;

// The swap of one run: its reports, its record and how far it got.
class Swap {
public:
    Swap(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory)
        : reporter_(reporter), record_(record), recordDirectory_(recordDirectory), folders_(recordDirectory) {}

    SwapOutcome run(std::set<std::string>& backups) {
        try {
            if (!flushNewFiles() || !giveAttributes())
                return SwapOutcome::Undone;
            if (record_.replaced.empty())
                return SwapOutcome::Replaced;
            stampNewFiles();
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, std::string("Replacing files and folders failed: ") + e.what());
            return SwapOutcome::Undone;
        }
        // The last point where the run may stop: nothing is renamed yet.
        Interrupts::stopIfRequested();
        try {
            if (!writeRecordFile())
                return SwapOutcome::Undone;
            recordWritten_ = true;
            if (!moveAllAside())
                return undo();
            for (; swapped_ < record_.replaced.size(); ++swapped_) {
                if (!putNewInPlace(record_.replaced[swapped_].path))
                    return undo();
                backups.insert(record_.replaced[swapped_].path + backupSuffix);
            }
            return commit();
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, std::string("Replacing files and folders failed: ") + e.what());
            return undo();
        }
    }

private:
    // Renames every F to F.bak, then puts those names on disk: a file system keeps no order
    // between two renames of a folder not synced, and a power cut after F.new had taken the name
    // F but before F.bak was on disk would lose the old F while the record says the swap is undone.
    // One flush after all of them, not one per file, keeps a run of many files fast.
    bool moveAllAside() {
        for (; movedAside_ < record_.replaced.size(); ++movedAside_) {
            const std::string& file = record_.replaced[movedAside_].path;
            reporter_.report(Severity::Information, "Replacing the file '" + file + "'.");
            if (!renameFile(file, file + backupSuffix))
                return false;
        }
        return flushReplacedFolders();
    }

    // Renames F.new to F; when that fails, the undo puts F.bak back as F first.
    bool putNewInPlace(const std::string& file) {
        halfSwapped_ = !renameFile(file + newSuffix, file);
        return !halfSwapped_;
    }

    SwapOutcome commit() {
        if (!flushReplacedFolders())
            return undo();
        record_.state = MigrationRecord::State::Committed;
        if (writeRecordFile())
            return SwapOutcome::Replaced;
        // The failed write may have put the committed record in place all the same (its folder
        // sync failing after the rename): the record says Swapping again before the first revert,
        // so that a run killed during the undo is undone, not finished, by the next one.
        record_.state = MigrationRecord::State::Swapping;
        writeRecordFile();
        return undo();
    }

    // Undoes every rename made, from what the run holds, never from the record on disk. Once the
    // undo is on disk the record goes; otherwise it is written again as Swapping, so that the
    // next run finishes the undo.
    SwapOutcome undo() {
        bool reverted = true;
        std::size_t putBack = std::string::npos;
        if (halfSwapped_) {
            putBack = swapped_;
            const std::string& file = record_.replaced[putBack].path;
            reverted = renameFile(file + backupSuffix, file);
        }
        reverted = revertSwaps(putBack) && reverted;
        if (!recordWritten_ || recordDirectory_.empty())
            return reverted ? SwapOutcome::Undone : SwapOutcome::HalfUndone;
        if (reverted && flushReplacedFolders() && removeRecord(recordDirectory_))
            return SwapOutcome::Undone;
        const bool kept = writeRecordFile();
        if (reverted)
            return SwapOutcome::Undone;
        reporter_.report(Severity::Error,
                         kept ? "The replacement could not be undone completely. The migration record '" +
                                    recordFile(recordDirectory_) +
                                    "' is kept: run the migrator again to put back the files still replaced "
                                    "before the service is started."
                              : "The replacement could not be undone completely, and the migration record '" +
                                    recordFile(recordDirectory_) +
                                    "' cannot say so. Restore the data directory from your backup.");
        return SwapOutcome::HalfUndone;
    }

    // Forces every F.new to disk before its attributes (a read-only one could not be flushed)
    // and before the record names it.
    bool flushNewFiles() {
        std::vector<std::string> newFiles;
        newFiles.reserve(record_.replaced.size());
        for (const RecordedFile& file : record_.replaced)
            newFiles.push_back(file.path + newSuffix);
        return Files::flushToDisk({newFiles.begin(), newFiles.end()}, {}, [this](const std::string& path, const std::string& reason) {
            reporter_.report(Severity::Error, "Flushing the file '" + path + "' to disk failed. Details: " + reason);
        });
    }

    bool giveAttributes() {
        for (const RecordedFile& file : record_.replaced) {
            const std::shared_ptr<const Files::Folder> folder = folderHolding(file.path);
            const std::string name = Files::filename(file.path);
            if (!folder->stampOf(name))
                continue;
            const std::string existing = folder->reachPath(name);
            const std::string made = folder->reachPath(name + newSuffix);
            keepOwner(file.path, existing, made);
            if (!keepAttributes(file.path, existing, made))
                return false;
        }
        return true;
    }

    // The stamp of each F.new as the file that the swap puts in place.
    void stampNewFiles() {
        for (RecordedFile& file : record_.replaced)
            file.placed = folderHolding(file.path)->stampOf(Files::filename(file.path) + newSuffix);
    }

    // Gives F.new (reached by made) the owner and group of F (reached by existing) where the
    // platform keeps them apart from the attributes; a run without the right to do so (not root)
    // warns and goes on.
    void keepOwner(const std::string& file, const std::string& existing, const std::string& made) {
        try {
            Files::copyOwner(existing, made);
        } catch (const std::exception& e) {
            reporter_.report(Severity::Warning, "The file '" + file + "' keeps the owner of this run, not the one it had "
                                                "before the migration. Details: " + e.what());
        }
    }

    // Gives the flushed F.new the attributes of F (read-only, hidden, permissions, owner), so the
    // swap keeps them; after the flush, because a read-only file cannot be opened for writing.
    bool keepAttributes(const std::string& file, const std::string& existing, const std::string& made) {
        try {
            const std::string notCopied = Files::copyAttributes(existing, made);
            if (!notCopied.empty())
                reporter_.report(Severity::Warning, "The file '" + file + newSuffix + "' could not be given all that '" +
                                                        file + "' has: " + notCopied);
            return true;
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, "Giving the file '" + file + newSuffix + "' the attributes of '" + file +
                                                  "' failed. Details: " + e.what());
            return false;
        }
    }

    // The folder that holds the file, held from the data directory down. Throws
    // Exceptions::FolderIsLink when it cannot be reached without a link.
    std::shared_ptr<const Files::Folder> folderHolding(const std::string& file) {
        std::shared_ptr<const Files::Folder> folder = folders_.holding(file);
        if (!folder)
            BOOST_THROW_EXCEPTION(Exceptions::FolderIsLink() << Exceptions::Directory_(Files::parentPath(file)));
        return folder;
    }

    // Syncs the folders of the replaced files, reporting each failure as an error.
    bool flushReplacedFolders() {
        std::vector<std::string_view> folders;
        folders.reserve(record_.replaced.size());
        for (const RecordedFile& file : record_.replaced)
            folders.push_back(Files::folderOf(file.path));
        std::sort(folders.begin(), folders.end());
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
        return Files::flushToDisk({}, folders, [this](const std::string& folder, const std::string& reason) {
            reporter_.report(Severity::Error, "Flushing the folder '" + folder + "' to disk failed. Details: " + reason);
        });
    }

    // Undoes every rename made, latest file first, except those of the file at skip: a swapped
    // file goes back to F.new and its backup to F, a file only moved aside back to F. False when
    // one could not be undone.
    bool revertSwaps(std::size_t skip) {
        bool reverted = true;
        for (std::size_t index = movedAside_; index-- > 0;) {
            if (index == skip)
                continue;
            const std::string& file = record_.replaced[index].path;
            reporter_.report(Severity::Information, "Reverting a replacement of the file '" + file + "'.");
            const bool newPutBack = index >= swapped_ || renameFile(file, file + newSuffix);
            reverted = newPutBack && renameFile(file + backupSuffix, file) && reverted;
        }
        return reverted;
    }

    // Renames the file from to to inside its folder; a failure is reported as an error and gives
    // false.
    bool renameFile(const std::string& from, const std::string& to) {
        std::string details;
        try {
            const boost::system::error_code error =
                folderHolding(from)->rename(Files::filename(from), Files::filename(to));
            if (!error)
                return true;
            details = error.message();
        } catch (const std::exception& e) {
            details = e.what();
        }
        reporter_.report(Severity::Error, "Renaming the file '" + from + "' to '" + to + "' failed. Details: " + details);
        return false;
    }

    // Writes the record when there is a record directory; a failure is reported and gives false.
    bool writeRecordFile() {
        if (recordDirectory_.empty())
            return true;
        try {
            writeRecord(recordDirectory_, record_);
            return true;
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, "Writing the migration record '" + recordFile(recordDirectory_) +
                                                  "' failed. Details: " + e.what());
            return false;
        }
    }

    Reporter& reporter_;
    MigrationRecord& record_;
    const std::string recordDirectory_;
    Files::FolderTree folders_;
    // The files renamed to F.bak, and of those the files whose F.new took the name F.
    std::size_t movedAside_ = 0;
    std::size_t swapped_ = 0;
    // The F.new of the file at swapped_ could not take the name F: that file is only F.bak.
    bool halfSwapped_ = false;
    bool recordWritten_ = false;
};

} // namespace

std::vector<std::string> plainFolders(Reporter& reporter, const std::set<std::string>& folders) {
    std::vector<std::string> plain;
    for (const std::string& folder : folders) {
        boost::system::error_code error;
        if (isPlainFolder(folder))
            plain.push_back(folder);
        else if (fs::symlink_status(folder, error).type() != fs::file_not_found)
            reporter.report(Severity::Warning,
                            "The folder '" + folder + "' is not a folder but a link or a file; it is left as it is.");
    }
    return plain;
}

SwapOutcome swapFiles(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory,
                      std::set<std::string>& backups) {
    return Swap(reporter, record, recordDirectory).run(backups);
}

} // namespace Migration
