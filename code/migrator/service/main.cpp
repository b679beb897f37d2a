// The service data migrator: upgrades the service's data directory to the current data version.

#include "migrator/service/commandline.hpp"
#include "migrator/service/framework/consoleoutput.hpp"
#include "migrator/service/entry.hpp"
#include "migrator/service/framework/service.hpp"
#include "libs/win32/library.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    Win32::restrictLibrarySearch();
    Migration::ConsoleOutput::useUtf8();
    try {
        // Rebuilds an argv-style array from the strings CommandLine::arguments returns; arguments
        // must outlive pointers, which point into its strings.
        const std::vector<std::string> arguments = Migration::CommandLine::arguments(argc, argv);
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        // A null entry ends the array, as argv[argc] does in C; the count passed excludes it.
        pointers.push_back(nullptr);
        return Migration::runMigrator(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Error: unknown failure" << std::endl;
    }
    // Reached only after an exception, which is reported on the standard error stream; the exit
    // code is then MigrationFailed.
    return Migration::MigrationFailed;
}
