// The framework's side of the final replacement: the registers in swap order, the check that
// nothing the steps read has changed since, the record of the run kept for the removal after
// success, and the reports through message.

#include "migrator/service/framework/framework.hpp"

#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/replacement/record.hpp"
#include "migrator/service/replacement/finish.hpp"
#include "migrator/service/replacement/swap.hpp"

#include "libs/files/exceptions.hpp"
#include "libs/files/foldertree.hpp"
#include "libs/files/paths.hpp"

#include <string_view>

namespace Migration {

namespace {

// The registered files in swap order: ascending, except that the configuration file, which
// records the data version, goes last, so that it is swapped only when everything else is in
// place and reverted first.
std::vector<std::string> swapOrder(const Framework::PathRegister& files, const std::string& configFile) {
    std::vector<std::string> order;
    bool hasConfig = false;
    for (const auto& file : files) {
        if (std::string_view(file) == configFile)
            hasConfig = true;
        else
            order.emplace_back(file);
    }
    if (hasConfig)
        order.push_back(configFile);
    return order;
}

// A file entered for deletion by the steps, as opposed to the backup of a file to replace.
bool isRetired(const std::string& entry, const Framework::PathRegister& filesToReplace) {
    const std::string_view suffix = backupSuffix;
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return true;
    return filesToReplace.count(std::string_view(entry).substr(0, entry.size() - suffix.size())) == 0;
}

// The names held with a file read: the file itself, then a database's journal and write-ahead log.
const std::array<std::string, 3> readSuffixes{"", "-journal", "-wal"};

// The file that a read name is held with, and the index of its suffix in readSuffixes.
std::pair<std::string, std::size_t> readName(const std::string& path) {
    for (std::size_t index = readSuffixes.size() - 1; index > 0; --index) {
        const std::string& suffix = readSuffixes[index];
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            return {path.substr(0, path.size() - suffix.size()), index};
    }
    return {path, 0};
}

Framework::MessageFlags flagsOf(Reporter::Severity severity) {
    switch (severity) {
    case Reporter::Severity::Warning:
        return Framework::Warning;
    case Reporter::Severity::Error:
        return Framework::Error;
    case Reporter::Severity::Information:
        break;
    }
    return Framework::Information;
}

} // namespace

std::vector<std::string> Framework::retiredFiles() const {
    std::vector<std::string> retired;
    for (const std::string& file : filesToDelete_) {
        if (isRetired(file, filesToReplace_) && Files::isFile(file))
            retired.push_back(file);
    }
    return retired;
}

void Framework::addFileRead(const std::string& path) {
    const auto [base, index] = readName(path);
    const auto known = filesRead_.find(std::string_view(base));
    if (known == filesRead_.end() || (known->second.read & (1u << index)) == 0)
        addFileRead(path, Files::stampOf(path));
}

void Framework::addFileRead(const std::string& path, const std::optional<Files::Stamp>& stamp) {
    const auto [base, index] = readName(path);
    auto known = filesRead_.find(std::string_view(base));
    if (known == filesRead_.end())
        known = filesRead_.emplace(std::string_view(base), ReadStamps()).first;
    ReadStamps& stamps = known->second;
    if ((stamps.read & (1u << index)) != 0)
        return;
    stamps.read |= 1u << index;
    stamps.stamps[index] = stamp;
}

void Framework::checkFilesRead() const {
    for (const auto& [base, stamps] : filesRead_) {
        for (std::size_t index = 0; index < readSuffixes.size(); ++index) {
            const std::string path = std::string(base) + readSuffixes[index];
            if ((stamps.read & (1u << index)) != 0 && Files::stampOf(path) != stamps.stamps[index])
                BOOST_THROW_EXCEPTION(Exceptions::SourceChanged() << Exceptions::Filename_(path));
        }
    }
}

std::shared_ptr<const Files::Folder> Framework::folderHolding(const std::string& file) {
    if (!folders_)
        folders_ = std::make_unique<Files::FolderTree>(recordDirectory());
    std::shared_ptr<const Files::Folder> folder = folders_->holding(file);
    if (!folder)
        BOOST_THROW_EXCEPTION(Exceptions::FolderIsLink() << Exceptions::Directory_(Files::parentPath(file)));
    return folder;
}

void Framework::nameMadeFile(::Exceptions::Exception& error, const std::string& file) {
    if (boost::get_error_info<Files::Exceptions::Filename_>(error) != nullptr)
        error << Files::Exceptions::Filename_(file);
    if (boost::get_error_info<::Exceptions::Filename_>(error) != nullptr)
        error << ::Exceptions::Filename_(file);
    if (boost::get_error_info<::Exceptions::DestinationFilename_>(error) != nullptr)
        error << ::Exceptions::DestinationFilename_(file);
}

bool Framework::replaceFiles() {
    checkFilesRead();
    // The swap and the deletions after it hold folders of their own; a folder that is to be
    // removed must not be held here.
    folders_.reset();
    const auto warnUnlisted = [this](const std::string& folder) {
        message(Warning, "The folder '" + folder + "' cannot be listed; what it holds is kept.");
    };
    // A file the steps read has just been found with the stamp it had then; the others are stamped now.
    std::vector<RecordedFile> replaced;
    for (const std::string& file : swapOrder(filesToReplace_, configFile_)) {
        const auto read = filesRead_.find(std::string_view(file));
        if (read != filesRead_.end() && (read->second.read & 1u) != 0)
            replaced.push_back({file, read->second.stamps[0]});
        else
            replaced.push_back({file, Files::stampOf(file)});
    }
    record_ = std::make_unique<MigrationRecord>(recordOfStampedSwap(std::move(replaced), retiredFiles(),
                                                                    plainFolders(*this, foldersToClear_), warnUnlisted));
    // The stamps the swap needs are in its record now, and a run of many files need not hold
    // them twice: what a later migration in this process reads is stamped anew.
    filesRead_.clear();
    readMemory_.release();
    std::set<std::string> backups;
    const SwapOutcome outcome = swapFiles(*this, *record_, recordDirectory(), backups);
    filesToDelete_.merge(backups);
    undoUnfinished_ = outcome == SwapOutcome::HalfUndone;
    return outcome == SwapOutcome::Replaced;
}

void Framework::removeBackups() {
    finishMigration(*this, record_ ? *record_ : MigrationRecord(), filesToDelete_, recordDirectory());
}

void Framework::report(Severity severity, const std::string& text) {
    message(flagsOf(severity), text);
}

} // namespace Migration
