/*
 * Names the steps for reports and progress, places service files below a data directory, and
 * defines the record scope. The record scope is the set of predicates on paths, given as their
 * components, by which the recovery decides what it may replace, retire or clear.
 */
#include "migrator/service/version13/steps.hpp"

#include "libs/files/namecomparison.hpp"
#include "libs/files/paths.hpp"

#include <vector>

namespace Migration {

namespace {

using Components = std::vector<std::string>;

Components componentsOf(const ServiceFile& file)
{
    // A file matches only as exactly these two components, folder then name.
    return {file.folder, file.name};
}

bool isOneOf(const Components& components, std::initializer_list<ServiceFile> files)
{
    for (const ServiceFile& file : files) {
        if (components == componentsOf(file))
            return true;
    }
    return false;
}

bool isJobDatabase(const Components& components)
{
    // Matches study folder / any subfolder / job database name, for example {studyFolder, "a",
    // jobDatabaseName}. The session folder is excluded, and only that middle component is compared
    // with isSameName.
    return components.size() == 3 && components[0] == ServiceFiles::studyFolder &&
           !Files::isSameName(components[1], ServiceFiles::sessionFolder) &&
           components[2] == ServiceFiles::jobDatabaseName;
}

} // namespace

const char* stepSubject(Step step)
{
    switch (step) {
    case Step::Institutions:
        return "institutions";
    case Step::Studies:
        return "studies";
    case Step::Messages:
        return "messages";
    case Step::HistoryRecords:
        return "history records";
    case Step::Users:
        return "users";
    case Step::Notifications:
        return "notifications";
    case Step::SettingsFiles:
        return "settings.json";
    case Step::Config:
        return "config";
    }
    // Reached only for a value outside the listed steps.
    return "";
}

std::string stepReport(Step step)
{
    // For example, Step::Studies gives "Migrating studies...".
    return stepLabel(step) + "...";
}

std::string stepLabel(Step step)
{
    return std::string("Migrating ") + stepSubject(step);
}

std::string ServiceFile::in(const std::string& dataDirectory) const
{
    return Files::join(dataDirectory, folder, name);
}

std::string ServiceFile::shown() const
{
    // The path without the data directory, used for display.
    return Files::join(folder, name);
}

RecordScope recordScope()
{
    using namespace ServiceFiles;
    RecordScope scope;
    // The job databases are matched by shape, because their subfolders are not fixed names.
    scope.replaceable = [](const Components& components) {
        return isJobDatabase(components) || isOneOf(components, {configuration, messages, historyRecords, users,
                                                                 notifications, sendingRules, storingRules,
                                                                 studyJobs, deletedJobs});
    };
    scope.retirable = [](const Components& components) {
        // The rule files are also replaceable, since the settings step either replaces or deletes
        // them.
        return isOneOf(components, {institutions, sendingRules, storingRules});
    };
    scope.clearable = [](const Components& components) {
        // Only the session folder itself can be cleared, not any path below it.
        return components == Components{studyFolder, sessionFolder};
    };
    return scope;
}

} // namespace Migration
