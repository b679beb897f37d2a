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

#include <algorithm>
#include <string_view>

namespace Migration {

namespace {

// The files to replace in swap order: ascending, except that the configuration file, which
// records the data version, goes last, so that it is swapped only when everything else is in
// place and reverted first.
std::vector<std::string_view> swapOrder(const RunFiles& files, const std::string& configFile) {
    std::vector<std::string_view> order = files.toReplace();
    const auto config = std::find(order.begin(), order.end(), std::string_view(configFile));
    if (config != order.end())
        std::rotate(config, config + 1, order.end());
    return order;
}

// A file entered for deletion by the steps, as opposed to the backup of a file to replace.
bool isRetired(const std::string& entry, const RunFiles& files) {
    const std::string_view suffix = backupSuffix;
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0)
        return true;
    return !files.isToReplace(std::string_view(entry).substr(0, entry.size() - suffix.size()));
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
        if (isRetired(file, files_) && Files::isFile(file))
            retired.push_back(file);
    }
    return retired;
}

std::set<std::string> Framework::filesToReplace() const {
    const std::vector<std::string_view> files = files_.toReplace();
    return {files.begin(), files.end()};
}

void Framework::addFileRead(const std::string& path) {
    if (!files_.wasRead(path))
        files_.addRead(path, Files::stampOf(path));
}

void Framework::addFileRead(const std::string& path, const std::optional<Files::Stamp>& stamp) {
    files_.addRead(path, stamp);
}

void Framework::checkFilesRead() const {
    files_.forEachRead([](const std::string& name, const std::optional<Files::Stamp>& stamp) {
        if (Files::stampOf(name) != stamp)
            BOOST_THROW_EXCEPTION(Exceptions::SourceChanged() << Exceptions::Filename_(name));
    });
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
    const std::vector<std::string_view> order = swapOrder(files_, configFile_);
    std::vector<RecordedFile> replaced;
    replaced.reserve(order.size());
    for (const std::string_view file : order) {
        const std::optional<std::optional<Files::Stamp>> read = files_.readStamp(file);
        replaced.push_back({std::string(file), read ? *read : Files::stampOf(std::string(file))});
    }
    record_ = std::make_unique<MigrationRecord>(recordOfStampedSwap(std::move(replaced), retiredFiles(),
                                                                    plainFolders(*this, foldersToClear_), warnUnlisted));
    // The stamps the swap needs are in its record now: what a later migration in this process
    // reads is stamped anew.
    files_.forgetReads();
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
