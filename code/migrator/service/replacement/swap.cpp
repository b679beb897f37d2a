#include "migrator/service/replacement/swap.hpp"

#include "migrator/service/replacement/companions.hpp"

#include "libs/files/durability.hpp"
#include "libs/files/flags.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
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

// The swap of one run: its reports, its record and how far it got.
class Swap {
public:
    Swap(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory)
        : reporter_(reporter), record_(record), recordDirectory_(recordDirectory) {}

    bool run(std::set<std::string>& backups) {
        try {
            for (const RecordedFile& file : record_.replaced) {
                if (!keepAttributes(file.path))
                    return false;
            }
            if (record_.replaced.empty())
                return true;
            if (!flushNewFiles() || !writeRecordFile())
                return false;
            recordWritten_ = true;
            if (!moveAllAside())
                return false;
            for (; swapped_ < record_.replaced.size(); ++swapped_) {
                if (!putNewInPlace(record_.replaced[swapped_].path))
                    return false;
                backups.insert(record_.replaced[swapped_].path + backupSuffix);
            }
            return commit();
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, std::string("Replacing files and folders failed: ") + e.what());
            abandonRecord(revertSwaps());
            return false;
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
            if (!renameFile(reporter_, file, file + backupSuffix)) {
                abandonRecord(revertSwaps());
                return false;
            }
        }
        if (!flushFoldersOf(replacedFiles())) {
            abandonRecord(revertSwaps());
            return false;
        }
        return true;
    }

    // Renames F.new to F; on failure F.bak takes the name F again first, then every other file
    // is reverted.
    bool putNewInPlace(const std::string& file) {
        if (renameFile(reporter_, file + newSuffix, file))
            return true;
        const bool putBack = renameFile(reporter_, file + backupSuffix, file);
        abandonRecord(revertSwaps(swapped_) && putBack);
        return false;
    }

    bool commit() {
        if (!flushFoldersOf(replacedFiles())) {
            abandonRecord(revertSwaps());
            return false;
        }
        record_.state = MigrationRecord::State::Committed;
        if (writeRecordFile())
            return true;
        // A write that failed before its rename (a full disk) leaves the record saying Swapping,
        // and the swaps are undone here; after the rename the next run completes the migration
        // the record says is committed.
        if (recordedState(recordDirectory_) == MigrationRecord::State::Swapping)
            abandonRecord(revertSwaps());
        return false;
    }

    // Gives F.new the attributes of F (read-only, hidden, permissions), so the swap keeps them.
    bool keepAttributes(const std::string& file) {
        if (!Files::isFile(file))
            return true;
        try {
            Files::copyAttributes(file, file + newSuffix);
            return true;
        } catch (const std::exception& e) {
            reporter_.report(Severity::Error, "Giving the file '" + file + newSuffix + "' the attributes of '" + file +
                                                  "' failed. Details: " + e.what());
            return false;
        }
    }

    // Puts the content of every F.new on disk before the record names them.
    bool flushNewFiles() {
        std::vector<std::string> newFiles;
        for (const RecordedFile& file : record_.replaced)
            newFiles.push_back(file.path + newSuffix);
        return Files::flushToDisk(newFiles, {}, [this](const std::string& path, const std::string& reason) {
            reporter_.report(Severity::Error, "Flushing the file '" + path + "' to disk failed. Details: " + reason);
        });
    }

    std::vector<std::string> replacedFiles() const {
        std::vector<std::string> files;
        for (const RecordedFile& file : record_.replaced)
            files.push_back(file.path);
        return files;
    }

    // Syncs the folders of the files, reporting each failure as an error.
    bool flushFoldersOf(const std::vector<std::string>& files) {
        std::set<std::string> folders;
        for (const std::string& file : files)
            folders.insert(folderOf(file));
        return Files::flushToDisk({}, {folders.begin(), folders.end()},
                                  [this](const std::string& folder, const std::string& reason) {
                                      reporter_.report(Severity::Error, "Flushing the folder '" + folder +
                                                                            "' to disk failed. Details: " + reason);
                                  });
    }

    // Undoes every rename made, latest file first, except those of the file at skip: a swapped
    // file goes back to F.new and its backup to F, a file only moved aside back to F. False when
    // one could not be undone.
    bool revertSwaps(std::size_t skip = std::string::npos) {
        bool reverted = true;
        for (std::size_t index = movedAside_; index-- > 0;) {
            if (index == skip)
                continue;
            const std::string& file = record_.replaced[index].path;
            reporter_.report(Severity::Information, "Reverting a replacement of the file '" + file + "'.");
            const bool newPutBack = index >= swapped_ || renameFile(reporter_, file, file + newSuffix);
            reverted = newPutBack && renameFile(reporter_, file + backupSuffix, file) && reverted;
        }
        return reverted;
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

    // Removes the record once a failed swap is completely undone and the undoing is on disk, so
    // that a power cut cannot leave swapped files without the record that undoes them.
    void abandonRecord(bool undone) {
        if (undone && recordWritten_ && !recordDirectory_.empty() && flushFoldersOf(replacedFiles()))
            removeRecord(recordDirectory_);
    }

    Reporter& reporter_;
    MigrationRecord& record_;
    const std::string recordDirectory_;
    // The files renamed to F.bak, and of those the files whose F.new took the name F.
    std::size_t movedAside_ = 0;
    std::size_t swapped_ = 0;
    bool recordWritten_ = false;
};

} // namespace

bool renameFile(Reporter& reporter, const std::string& from, const std::string& to) {
    try {
        Files::moveFile(from, to, Files::Flags::Read | Files::Flags::Write | Files::Flags::Overwrite |
                                      Files::Flags::CreateDirectories);
        return true;
    } catch (const std::exception& e) {
        reporter.report(Severity::Error, "Renaming the file '" + from + "' to '" + to + "' failed. Details: " + e.what());
        return false;
    }
}

std::vector<std::string> plainFolders(Reporter& reporter, const std::set<std::string>& folders) {
    std::vector<std::string> plain;
    for (const std::string& folder : folders) {
        boost::system::error_code error;
        const fs::file_type type = fs::symlink_status(folder, error).type();
        if (type == fs::directory_file)
            plain.push_back(folder);
        else if (type != fs::file_not_found)
            reporter.report(Severity::Warning,
                            "The folder '" + folder + "' is not a folder but a link or a file; it is left as it is.");
    }
    return plain;
}

bool swapFiles(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory,
               std::set<std::string>& backups) {
    return Swap(reporter, record, recordDirectory).run(backups);
}

} // namespace Migration
