/*
 * Runs the migrate command: migrate times the run and writes its closing line, while runMigration
 * holds the directory lock and goes through recovery, the version check, the steps, the swap and
 * the removal of backups, turning every exception into an error message and an exit code. The
 * version check reads the configuration and hands its settings to loadSettings only when the data
 * is neither migrated nor too old, before runSteps uses them. Interrupts are caught for the whole
 * of migrate: they stop the run up to the end of the steps, but one during the swap is only
 * reported after it.
 */
#include "migrator/service/framework/service.hpp"

#include "migrator/service/replacement/datalock.hpp"
#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/interrupts/interrupts.hpp"

#include "libs/config/inifile/inifile.hpp"
#include "libs/config/settings/version.hpp"
#include "libs/files/paths.hpp"

#include <chrono>
#include <exception>
#include <optional>

namespace Migration {

std::string dataFoundLine(const std::string& dataLocation, std::uint32_t version) {
    return "Data directory " + dataLocation + " holds data version " + std::to_string(version) + ".";
}

std::string successLine(std::size_t replaced, std::size_t deleted, std::chrono::seconds taken) {
    return "Migration finished successfully: " + std::to_string(replaced) + (replaced == 1 ? " file" : " files") +
           " replaced, " + std::to_string(deleted) + " deleted, in " + durationText(taken) + ".";
}

std::string failureLine(std::chrono::seconds taken, const std::string& state) {
    return "Migration failed after " + durationText(taken) + ": " + state + ".";
}

Service::Service(const std::string& configFile, const std::string& applicationName, const Version& migratorVersion,
                 std::uint32_t sourceDataVersion)
    : Framework(configFile, applicationName),
      migratorVersion_(migratorVersion),
      targetDataVersion_(migratorVersion.major),
      sourceDataVersion_(sourceDataVersion) {}

std::string Service::title() const {
    return "Service Migrator v" + migratorVersion_.text(true, true);
}

bool Service::analyze() {
    return false;
}

bool Service::repair() {
    return false;
}

void Service::reportError(const std::string&) {}

std::string Service::lockedDirectory() const {
    return std::string();
}

void Service::recoverInterruptedRun() {}

std::string Service::dataLocation() const {
    return Files::parentPath(configFile());
}

std::string Service::stateAfterFailure() const {
    if (undoUnfinished())
        return "some files are still migrated; run the migrator again before the service is started";
    return "every file is as it was";
}

void Service::checkDataVersion(bool& alreadyMigrated) {
    std::string file = configFile();
    if (!Files::isFile(file))
        file = Files::filename(file);
    const Config::SettingMap settings = Config::readIniFile(file);
    const std::uint32_t version = Config::readConfigVersion(settings);
    dataVersionFound_ = version;
    // Checked before the lower bound: with source 4 and target 5, data at 5 or above is migrated,
    // below 4 throws, and 4 loads the settings.
    if (version >= targetDataVersion_) {
        alreadyMigrated = true;
        return;
    }
    if (version < sourceDataVersion_) {
        BOOST_THROW_EXCEPTION(Exceptions::DataVersionTooOld()
                              << Exceptions::Version_(version) << Exceptions::Expected_(sourceDataVersion_));
    }
    loadSettings(settings);
}

bool Service::migrate() {
    // Lives for all of migrate, so an interrupt during the swap is held and reported rather than
    // cutting the run.
    const Interrupts::Catcher interrupts;
    const auto started = std::chrono::steady_clock::now();
    // Reset so that only a replacement made in this run gives the success line.
    filesReplaced_ = 0;
    filesDeleted_ = 0;
    const bool succeeded = runMigration();
    const auto taken = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // An interrupt held through the swap fails the command but not the migration: the files are replaced.
    if (filesReplaced_ > 0)
        progress().keep(successLine(filesReplaced_, filesDeleted_, taken));
    else if (!succeeded)
        progress().keep(failureLine(taken, stateAfterFailure()));
    return succeeded;
}

bool Service::runMigration() {
    try {
        // Released when runMigration returns or throws, before migrate writes its closing line.
        std::optional<DataLock> lock;
        if (!lockedDirectory().empty())
            lock.emplace(lockedDirectory());
        // Runs before the version check, so that the check sees the data as a killed run's repair
        // leaves it.
        recoverInterruptedRun();
        bool alreadyMigrated = false;
        checkDataVersion(alreadyMigrated);
        progress().keep(dataFoundLine(dataLocation(), dataVersionFound_));
        // Tests the version again as well, since an override of checkDataVersion may not set
        // alreadyMigrated.
        if (alreadyMigrated || dataVersionFound_ >= targetDataVersion_) {
            message(Information, "The current data has already been migrated.");
            setExitCode(AlreadyMigrated);
            return true;
        }
        // A version above the source but below the target loads its settings in the check and is
        // then refused here.
        if (dataVersionFound_ == sourceDataVersion_) {
            runStepsUntilInterrupted();
            if (replaceFiles()) {
                message(Information, "Migration finished successfully.");
                // Set before removeBackups, so a throw from it fails the command while migrate
                // still writes the success line.
                filesReplaced_ = filesToReplaceCount();
                filesDeleted_ = filesToDelete().size();
                removeBackups();
                return !reportHeldInterrupt();
            }
            message(Error, undoUnfinished() ? "Migration failed. Some files are still migrated: run the migrator "
                                              "again, which puts them back, before the service is started."
                                            : "Migration failed.");
            setExitCode(MigrationFailed);
            return false;
        }
        message(Error, "The current data version " + std::to_string(dataVersionFound_) +
                           " is not compatible with the migrator (expected " + std::to_string(sourceDataVersion_) +
                           "). Please run another migrator.");
        setExitCode(IncompatibleVersion);
        return false;
    } catch (const std::exception& e) {
        message(Error, std::string("Migration failed: ") + e.what());
        setExitCode(MigrationFailed);
        return false;
    }
}

void Service::runStepsUntilInterrupted() {
    try {
        runSteps();
    } catch (const std::exception&) {
        // A step stopped by the interrupt fails in its own way (a statement the engine
        // interrupted, a copy cut short); the run reports the interrupt.
        Interrupts::stopIfRequested();
        throw;
    }
    // An interrupt during the last step, which then succeeded, still stops the run before the
    // swap.
    Interrupts::stopIfRequested();
}

bool Service::reportHeldInterrupt() {
    if (!Interrupts::requested())
        return false;
    message(Warning, "The migration was interrupted after it had begun to replace the files; it was completed first. "
                     "The data is migrated to data version " + std::to_string(targetDataVersion_) + ".");
    return true;
}

} // namespace Migration
