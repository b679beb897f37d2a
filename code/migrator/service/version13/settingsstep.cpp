/*
 * Migrates the sending and storing rule files of the data directory. Each file is read into its
 * rules type. A file that holds no rules is registered for deletion. Any other file is rewritten
 * as a ".new" copy that is registered to replace the original. Every read goes through the
 * framework, and the copy is written at the path that makeFile hands over.
 */
#include "migrator/service/version13/settingsstep.hpp"

#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/version13/steps.hpp"

#include "libs/files/file.hpp"
#include "libs/files/paths.hpp"
#include "libs/files/streaming.hpp"
#include "libs/json/exceptions.hpp"
#include "libs/json/reader.hpp"
#include "libs/json/writer.hpp"
#include "libs/serialize/exceptions.hpp"
#include "libs/string/exceptions.hpp"
#include "shared/service/sendingrules.hpp"
#include "shared/service/storingrules.hpp"

#include <boost/exception_ptr.hpp>

namespace Migration {

namespace {

// DenyWrite keeps others from writing the file while it is read.
constexpr Files::Flags::Enum readFlags = Files::Flags::Read | Files::Flags::DenyWrite;
// Overwrite replaces an existing file of the copy's name, and CreateDirectories makes its folder
// when that is missing.
constexpr Files::Flags::Enum writeFlags = Files::Flags::Read | Files::Flags::Write | Files::Flags::Overwrite |
                                          Files::Flags::CreateDirectories | Files::Flags::DenyWrite;

// The rules of the file at path; none when it is missing. A path whose status cannot be
// queried fails the step rather than count as missing, which would delete the file later.
template <class Rules>
Rules loadRules(const std::string& path)
{
    // A default-constructed rules object is what a missing file yields, so migrateRulesFile
    // deletes such a file.
    Rules rules;
    boost::exception_ptr statusError;
    const bool present = Files::isFile(path, &statusError);
    if (statusError)
        boost::rethrow_exception(statusError);
    if (!present)
        return rules;
    Files::File file(path, readFlags);
    try {
        // The reader pulls the file chunk by chunk, and readChunk sets end once the file is
        // exhausted.
        Json::Reader reader([&file](char* buffer, std::size_t capacity, bool& end) {
            return Files::readChunk(file, buffer, capacity, end);
        });
        reader.load(rules);
    } catch (Json::Exceptions::Exception& error) {
        error << Exceptions::Filename_(path);
        throw;
    } catch (Serialize::Exceptions::Exception& error) {
        error << Exceptions::Filename_(path);
        throw;
    } catch (String::Exceptions::Exception& error) {
        error << Exceptions::Filename_(path);
        throw;
    }
    return rules;
}

template <class Rules>
void saveRules(const Rules& rules, const std::string& path)
{
    Files::File file(path, writeFlags);
    Json::Writer writer{Streaming::FileWriter(file)};
    try {
        writer.save(rules);
    } catch (Serialize::Exceptions::Exception& error) {
        error << Exceptions::Filename_(path);
        throw;
    }
    // Finished before the close, so the writer's buffered output reaches the file.
    writer.finish();
    file.close();
}

template <class Rules>
void migrateRulesFile(Framework& framework, const std::string& path)
{
    // The read is recorded even when the file turns out to be missing.
    framework.addFileRead(path);
    const Rules rules = loadRules<Rules>(path);
    // An empty file and a missing file both end here, registered for deletion.
    if (rules.empty()) {
        framework.addFileToDelete(path);
        return;
    }
    // The replacement is registered before the copy is written, and the lambda writes to the path
    // that makeFile passes it.
    framework.addFileToReplace(path);
    framework.makeFile(path + newSuffix, [&](const std::string& reached) { saveRules(rules, reached); });
}

} // namespace

void migrateSettingsFiles(Framework& framework, const std::string& dataDirectory)
{
    Progress& progress = framework.progress();
    // The 2 counts the two rule files that the step works through.
    ProgressStep step(progress, stepLabel(Step::SettingsFiles), 2);
    progress.beginFile(ServiceFiles::sendingRules.shown(), ServiceFiles::sendingRules.in(dataDirectory));
    migrateRulesFile<Service::Robot::Sending::Rules>(framework, ServiceFiles::sendingRules.in(dataDirectory));
    progress.fileDone();
    progress.beginFile(ServiceFiles::storingRules.shown(), ServiceFiles::storingRules.in(dataDirectory));
    migrateRulesFile<Service::Storing::Rules>(framework, ServiceFiles::storingRules.in(dataDirectory));
    progress.fileDone();
}

} // namespace Migration
