#include "migrator/service/version13/prechecks.hpp"

#include "migrator/service/version13/linkrule.hpp"

#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/version13/databasesteps.hpp"
#include "migrator/service/version13/steps.hpp"

#include "libs/files/file.hpp"
#include "libs/files/paths.hpp"
#include "libs/files/writeaccess.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <array>

namespace Migration {

namespace {

// A rollback journal is hot, and the engine would play it back into the database, unless it is
// missing, empty or its header is zeroed, as journal_mode=PERSIST leaves it after a clean close.
// A journal that is there but cannot be read may be hot: the file layer's failure refuses it.
bool isHotJournal(const std::string& journal)
{
    constexpr std::size_t headerSize = 28;
    boost::system::error_code error;
    if (boost::filesystem::status(journal, error).type() == boost::filesystem::file_not_found)
        return false;
    Files::File file(journal, Files::Flags::Read | Files::Flags::DenyNone);
    std::array<char, headerSize> header{};
    const std::size_t bytes = file.read(header.data(), header.size());
    return std::any_of(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(bytes),
                       [](char byte) { return byte != 0; });
}

// A write-ahead log holds frames, changes not yet in the database, when it is longer than its
// 32-byte header.
bool walHoldsFrames(const std::string& wal)
{
    constexpr std::uintmax_t walHeaderSize = 32;
    boost::system::error_code error;
    const auto size = boost::filesystem::file_size(wal, error);
    return !error && size > walHeaderSize;
}

} // namespace

void refuseUnfinishedChanges(const std::string& database)
{
    const std::string wal = database + "-wal";
    const std::string journal = database + "-journal";
    for (const std::string& companion : {wal, journal}) {
        if (companion == wal ? walHoldsFrames(wal) : isHotJournal(journal))
            BOOST_THROW_EXCEPTION(Exceptions::UnfinishedDatabaseChanges()
                                  << Exceptions::Filename_(database) << Exceptions::Companion_(companion));
    }
}

std::vector<std::string> foldersWritten(const std::string& dataDirectory)
{
    std::vector<std::string> folders{dataDirectory, Files::join(dataDirectory, ServiceFiles::configuration.folder)};
    for (const std::string& database : databasesToCopy(dataDirectory))
        folders.push_back(Files::parentPath(database));
    if (Files::isFile(ServiceFiles::institutions.in(dataDirectory)))
        folders.push_back(Files::join(dataDirectory, ServiceFiles::institutions.folder));
    const std::string session = Files::join(dataDirectory, ServiceFiles::studyFolder, ServiceFiles::sessionFolder);
    if (Files::isDirectory(session))
        folders.push_back(session);
    std::vector<std::string> unique;
    for (const std::string& folder : folders) {
        if (std::find(unique.begin(), unique.end(), folder) == unique.end())
            unique.push_back(folder);
    }
    return unique;
}

void refuseUnwritableFolders(const std::string& dataDirectory)
{
    for (const std::string& folder : foldersWritten(dataDirectory)) {
        if (!Files::isDirectory(folder))
            continue;
        if (const boost::system::error_code error = Files::writeAccessIn(folder))
            BOOST_THROW_EXCEPTION(Exceptions::FolderNotWritable()
                                  << Exceptions::Directory_(folder) << Exceptions::Reason_(error.message()));
    }
}

void checkBeforeFirstStep(const std::string& dataDirectory, const Files::FreeSpaceQuery& query)
{
    refuseLinkedFolders(dataDirectory);
    for (const std::string& database : databasesToCopy(dataDirectory))
        refuseUnfinishedChanges(database);
    refuseUnwritableFolders(dataDirectory);
    checkRoomForCopies(dataDirectory, query);
}

} // namespace Migration
