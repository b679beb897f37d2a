/*
 * Brings the service configuration to the current version: the configured central server addresses
 * become one built-in address, chosen by whether any of them names a legacy server, the settings
 * version is raised, and the settings are written to the configuration file plus newSuffix, with
 * the file entered for replacement. builtInCentralServers gives the four addresses that
 * migratedServerAddresses compares against.
 */
#include "migrator/service/version13/configstep.hpp"

#include "migrator/service/replacement/companions.hpp"

#include "migrator/service/version13/service13.hpp"
#include "migrator/service/version13/steps.hpp"

#include "libs/config/settings/version.hpp"
#include "libs/string/text.hpp"
#include "shared/service/servicesettingswriter.hpp"

#include <algorithm>

namespace Migration {

CentralServers builtInCentralServers() {
    return {QELT_CENTRAL_SERVER, QELT_LEGACY_SERVER, QELT_LEGACY_SERVER_IP, QELT_ALTERNATIVE_SERVER};
}

// A match ignores case and is tried against primary, legacyHost and legacyIp. Any match gives
// {primary}; none, an empty list included, gives {alternative}.
std::vector<std::string> migratedServerAddresses(const std::vector<std::string>& configured,
                                                 const CentralServers& servers) {
    const auto isLegacy = [&servers](const std::string& address) {
        return String::compareNoCase(address, servers.primary) == 0 ||
               String::compareNoCase(address, servers.legacyHost) == 0 ||
               String::compareNoCase(address, servers.legacyIp) == 0;
    };
    const bool legacy = std::any_of(configured.begin(), configured.end(), isLegacy);
    return {legacy ? servers.primary : servers.alternative};
}

void Service13::migrateConfig() {
    const std::string file = ServiceFiles::configuration.in(dataDirectory_);
    ProgressStep step(progress(), stepLabel(Step::Config), 1);
    progress().beginFile(ServiceFiles::configuration.shown(), file);
    addFileToReplace(file);
    settings_.server.addresses = migratedServerAddresses(settings_.server.addresses, builtInCentralServers());
    settings_.version = Config::currentConfigVersion;
    // The settings are written to the path that makeFile passes in, not to the name built here.
    makeFile(file + newSuffix, [this](const std::string& reached) {
        Config::writeServiceSettings(settings_, originalSettings_, reached);
    });
    progress().fileDone();
}

} // namespace Migration
