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
#include <numeric>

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

// Removes each folder named before, keeping the order: a data directory of many study folders
// names one per job database, so no second copy of the names is made.
void keepFirstOfEach(std::vector<std::string>& folders)
{
    std::vector<std::size_t> order(folders.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return folders[a] < folders[b]; });
    std::vector<bool> repeated(folders.size());
    for (std::size_t index = 1; index < order.size(); ++index)
        repeated[order[index]] = folders[order[index]] == folders[order[index - 1]];
    std::size_t kept = 0;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (repeated[index])
            continue;
        if (kept != index)
            folders[kept] = std::move(folders[index]);
        ++kept;
    }
    folders.resize(kept);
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
    return foldersWritten(dataDirectory, databasesToCopy(dataDirectory));
}

std::vector<std::string> foldersWritten(const std::string& dataDirectory, const std::vector<std::string>& databases)
{
    std::vector<std::string> folders{dataDirectory, Files::join(dataDirectory, ServiceFiles::configuration.folder)};
    for (const std::string& database : databases)
        folders.push_back(Files::parentPath(database));
    if (Files::isFile(ServiceFiles::institutions.in(dataDirectory)))
        folders.push_back(Files::join(dataDirectory, ServiceFiles::institutions.folder));
    const std::string session = Files::join(dataDirectory, ServiceFiles::studyFolder, ServiceFiles::sessionFolder);
    if (Files::isDirectory(session))
        folders.push_back(session);
    keepFirstOfEach(folders);
    return folders;
}

namespace {

// Refuses a run that may not create or delete files in one of the folders; a folder that is not
// there (or is no folder) is not written in and so not checked. The access is asked first, since
// nearly every folder exists and may be written in.
void refuseUnwritableFolders(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        const boost::system::error_code error = Files::writeAccessIn(folder);
        if (error && Files::isDirectory(folder))
            BOOST_THROW_EXCEPTION(Exceptions::FolderNotWritable()
                                  << Exceptions::Directory_(folder) << Exceptions::Reason_(error.message()));
    }
}

} // namespace

void refuseUnwritableFolders(const std::string& dataDirectory)
{
    refuseUnwritableFolders(foldersWritten(dataDirectory));
}

void checkBeforeFirstStep(const std::string& dataDirectory, const Files::FreeSpaceQuery& query)
{
    refuseLinkedFolders(dataDirectory);
    const std::vector<std::string> databases = databasesToCopy(dataDirectory);
    for (const std::string& database : databases)
        refuseUnfinishedChanges(database);
    refuseUnwritableFolders(foldersWritten(dataDirectory, databases));
    checkRoomForCopies(dataDirectory, databases, query);
}

} // namespace Migration
