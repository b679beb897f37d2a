/*
 * Migrates a service's data directory from data version 12 to 13 by filling in the hooks of the
 * Service framework: the base class drives the run and calls back here for the version check, the
 * settings, error reports, the directories and the recovery of an interrupted run. The version
 * check ends the run early as already migrated when the configuration file already records the
 * current version. runSteps checks for room for the database copies, then runs allSteps in their
 * order. Each step is handed to a free function that gets this service as its framework and the
 * data directory.
 */
#include "migrator/service/version13/service13.hpp"

#include "migrator/service/version13/databasesteps.hpp"
#include "migrator/service/interrupts/interrupts.hpp"
#include "migrator/service/replacement/recovery.hpp"
#include "migrator/service/version13/settingsstep.hpp"
#include "migrator/service/version13/steps.hpp"

#include "libs/config/inifile/inifile.hpp"
#include "libs/config/settings/version.hpp"

namespace Migration {

namespace {

// Passed to the base class as this migrator's version and as the data version it accepts as input.
const Version migratorVersion13{13, 0, 0, 0};
const std::uint32_t sourceDataVersion12 = 12;

} // namespace

Service13::Service13(const std::string& configFile, const std::string& applicationName,
                     const std::string& dataDirectory)
    : Service(configFile, applicationName, migratorVersion13, sourceDataVersion12), dataDirectory_(dataDirectory) {}

bool Service13::isDataMigrated() const {
    Config::SettingMap settings;
    // An unreadable or missing configuration counts as not migrated, so the base check decides.
    if (!Config::tryReadIniFile(ServiceFiles::configuration.in(dataDirectory_), settings))
        return false;
    // Uses >=, so a configuration already past the current version also counts as migrated.
    return Config::readConfigVersion(settings) >= Config::currentConfigVersion;
}

void Service13::checkDataVersion(bool& alreadyMigrated) {
    // Checked before the base check so that a run on data already migrated reports that, instead
    // of being judged against source version 12.
    if (isDataMigrated()) {
        alreadyMigrated = true;
        return;
    }
    Service::checkDataVersion(alreadyMigrated);
}

void Service13::loadSettings(const Config::SettingMap& settings) {
    // Passing false selects the strict reading of identifiers.
    settings_ = Config::readServiceSettings(settings, false);
    originalSettings_ = settings;
}

void Service13::reportError(const std::string& text) {
    message(Error, text);
}

std::string Service13::lockedDirectory() const {
    return dataDirectory_;
}

void Service13::recoverInterruptedRun() {
    // recordScope limits which paths the recovery may replace, retire or clear.
    recoverInterruptedMigration(*this, dataDirectory_, recordScope());
}

std::string Service13::recordDirectory() const {
    return dataDirectory_;
}

void Service13::runSteps() {
    // Checked before the first step so that a disk without room refuses the run before anything is
    // written.
    checkRoomForDatabaseCopies(dataDirectory_);
    for (const Step step : allSteps) {
        // A requested stop is honoured before the next step begins, after its report.
        Interrupts::stopIfRequested();
        message(Information, stepReport(step));
        runStep(step);
    }
}

void Service13::runStep(Step step) {
    switch (step) {
    case Step::Institutions:
        return migrateInstitutions(*this, dataDirectory_);
    case Step::Studies:
        return migrateStudies(*this, dataDirectory_);
    case Step::Messages:
        return migrateMessages(*this, dataDirectory_);
    case Step::HistoryRecords:
        return migrateHistoryRecords(*this, dataDirectory_);
    case Step::Users:
        return migrateUsers(*this, dataDirectory_);
    case Step::Notifications:
        return migrateNotifications(*this, dataDirectory_);
    case Step::SettingsFiles:
        return migrateSettingsFiles(*this, dataDirectory_);
    case Step::Config:
        return migrateConfig();
    }
}

} // namespace Migration
