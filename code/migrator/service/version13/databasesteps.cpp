#include "migrator/service/version13/databasesteps.hpp"

#include "migrator/service/exceptions/exceptions.hpp"

#include "libs/datetime/timepoint.hpp"
#include "libs/db/lookupindexes.hpp"
#include "libs/db/shortcuts.hpp"
#include "libs/files/directoryiterator.hpp"
#include "libs/files/file.hpp"
#include "libs/files/namecomparison.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"
#include "libs/files/stamp.hpp"
#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/framework/framework.hpp"
#include "migrator/service/interrupts/interrupts.hpp"
#include "migrator/service/version13/prechecks.hpp"
#include "migrator/service/version13/workestimate.hpp"
#include "migrator/service/version13/steps.hpp"
#include "shared/institution/id.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace Migration {

const char* const jobsScript =
    "BEGIN TRANSACTION;DROP TRIGGER IF EXISTS onJobDelete;ALTER TABLE jobs RENAME TO tmp;CREATE TABLE jobs(jobId "
    "INTEGER PRIMARY KEY NOT NULL,studyBundleId BLOB NOT NULL,distantInstitution INTEGER NOT NULL,incoming BOOLEAN "
    "NOT NULL,comment TEXT,created INTEGER,urgent INTEGER,patientId TEXT,patientName TEXT,patientBirthdate "
    "TEXT,patientSex TEXT,studyId TEXT,studyInstanceUid TEXT,studyDescription TEXT,referringPhysician "
    "TEXT,accessionNumber TEXT,studyDate INTEGER,studyTime INTEGER,modalitiesInStudy TEXT);INSERT INTO jobs SELECT "
    "jobId,studyBundleId,distantInstitution,incoming,comment,created,urgent,patientId,patientName,patientBirthdate,"
    "patientSex,studyId,studyInstanceUid,studyDescription,referringPhysician,accessionNumber,studyDate,studyTime,"
    "modalitiesInStudy FROM tmp;DROP TABLE tmp;CREATE TRIGGER onJobDelete AFTER DELETE ON jobs BEGIN DELETE FROM "
    "series WHERE series.jobId = old.jobId; DELETE FROM attachments WHERE attachments.jobId = old.jobId; DELETE "
    "FROM jobsStatus WHERE jobsStatus.jobId = old.jobId; END;COMMIT;VACUUM;ANALYZE;";

const char* const messagesScript =
    "BEGIN TRANSACTION;DROP TRIGGER IF EXISTS OnDeleteInstitutionTrigger;DROP TRIGGER IF EXISTS "
    "OnDeleteMessageTrigger;DROP TABLE IF EXISTS Contacts;DROP TABLE IF EXISTS Signatures;ALTER TABLE Messages "
    "RENAME TO tmp;CREATE TABLE Messages(MessageId INTEGER PRIMARY KEY,Type TEXT,DateTime INTEGER,Preview TEXT "
    "COLLATE NOCASE,DistantInstitutionId INTEGER,Incoming BOOLEAN,Marker INTEGER,Unread BOOLEAN,Trashed "
    "BOOLEAN,Sent BOOLEAN,LastUpdate INTEGER,RepliedMessageId INTEGER);INSERT INTO Messages SELECT "
    "MessageId,Type,DateTime,Preview,DistantInstitutionId,Incoming,Marker,Unread,Trashed,Sent,LastUpdate,"
    "RepliedMessageId FROM tmp;DROP TABLE tmp;CREATE TRIGGER OnDeleteMessageTrigger AFTER DELETE ON Messages BEGIN "
    "DELETE FROM SenderMessageIds WHERE MessageId=old.MessageId;DELETE FROM Texts WHERE "
    "MessageId=old.MessageId;DELETE FROM Requests WHERE MessageId=old.MessageId;DELETE FROM Replies WHERE "
    "MessageId=old.MessageId;END;COMMIT;VACUUM;ANALYZE;";

const char* const usersScript =
    "BEGIN TRANSACTION;UPDATE Users SET Details=json_remove(Details, '$.contactId', '$.accessNoContact', "
    "'$.accessAnyContact');COMMIT;VACUUM;ANALYZE;";

const char* const notificationsScript =
    "BEGIN TRANSACTION;DROP TRIGGER IF EXISTS OnDeleteNotificationTrigger;ALTER TABLE MessageFilters RENAME TO "
    "tmp;CREATE TABLE MessageFilters (NotificationRuleId INTEGER PRIMARY KEY,DistantInstitutionId "
    "INTEGER,UserMessageType INTEGER);INSERT INTO MessageFilters SELECT "
    "NotificationRuleId,DistantInstitutionId,UserMessageType FROM tmp;DROP TABLE tmp;ALTER TABLE StudyFilters "
    "RENAME TO tmp;CREATE TABLE StudyFilters (NotificationRuleId INTEGER PRIMARY KEY,DistantInstitutionId "
    "INTEGER,Modalities TEXT,Description TEXT,Comment TEXT,StudyEventType TEXT,User INTEGER);INSERT INTO "
    "StudyFilters SELECT NotificationRuleId,DistantInstitutionId,Modalities,Description,Comment,StudyEventType,User "
    "FROM tmp;DROP TABLE tmp;CREATE TRIGGER OnDeleteNotificationTrigger AFTER DELETE ON NotificationRules BEGIN "
    "DELETE FROM StudyFilters WHERE NotificationRuleId=old.NotificationRuleId;DELETE FROM MessageFilters WHERE "
    "NotificationRuleId=old.NotificationRuleId;END;COMMIT;VACUUM;ANALYZE;";

namespace {

const char* const historyScriptHead = "BEGIN TRANSACTION;DELETE FROM EventRecord WHERE timestamp < ";
const char* const historyScriptTail =
    ";DROP TRIGGER IF EXISTS AfterDeleteEvent;ALTER TABLE EventRecord RENAME TO tmp;CREATE TABLE EventRecord(id "
    "INTEGER PRIMARY KEY NOT NULL, patientId INTEGER NOT NULL, studyId INTEGER NOT NULL, distantInstitutionId "
    "INTEGER NOT NULL, userId INTEGER NOT NULL, timestamp INTEGER NOT NULL, type INTEGER NOT NULL, paramInt INTEGER "
    "NOT NULL, paramString TEXT COLLATE NOCASE, seriesGroupId INTEGER);INSERT INTO EventRecord SELECT "
    "id,patientId,studyId,distantInstitutionId,userId,timestamp,type,paramInt,paramString,seriesGroupId FROM "
    "tmp;DROP TABLE tmp;CREATE INDEX EpatientIdIdx ON EventRecord(patientId);CREATE INDEX EseriesGroupIdIdx ON "
    "EventRecord(seriesGroupId);CREATE INDEX EstudyIdIdx ON EventRecord(studyId);CREATE INDEX EtimestampIdx ON "
    "EventRecord(timestamp);CREATE TRIGGER AfterDeleteEvent AFTER DELETE ON EventRecord BEGIN DELETE FROM "
    "AttachmentLinkTableRecord WHERE eventId = old.id; END;COMMIT;VACUUM;ANALYZE;";

// Set on every working copy before its upgrade. A renamed table keeps the references that
// other tables, views and triggers make to its old name, so they name the rebuilt table
// afterwards; the copy is thrown away on any failure, so it needs no journal and no syncing, and
// no other connection ever opens it, so the engine takes its lock once and keeps it until the
// copy is closed instead of locking and unlocking the file around every statement.
// The engine sizes the page cache, VACUUM's copy and the index sorter by the cache size, so the
// process holds about three times it at the peak: 12 MiB keeps the migrator below 64 MiB
// whatever the database sizes.
const char* const workingCopySettings =
    "PRAGMA locking_mode=EXCLUSIVE;PRAGMA legacy_alter_table=ON;PRAGMA foreign_keys=OFF;PRAGMA journal_mode=OFF;"
    "PRAGMA synchronous=OFF;PRAGMA cache_size=-12288;";

// A shared lock on the original for as long as the transaction is open. The header read takes it
// in one go; a query of the schema would first read the schema under a lock of its own.
const char* const readLock = "BEGIN TRANSACTION;PRAGMA user_version;";

const char* const selectOldInstitutions =
    "SELECT studyBundleUid, json_extract(details, '$.details.distantInstitution') i FROM deletedJobs WHERE i LIKE "
    "'%:%'";
const char* const updateInstitution =
    "UPDATE deletedJobs SET details=json_replace(details, '$.details.distantInstitution', ?) WHERE "
    "studyBundleUid=?";
const char* const removeLocalContact =
    "UPDATE deletedJobs SET details=json_remove(details, '$.details.localContact')";

// The conversions are collected on disk, not in memory, until the query over deletedJobs has
// finished: the table is not changed while it is being read.
const char* const createConversions = "CREATE TEMP TABLE institutionConversion(uid TEXT, institution TEXT);";
const char* const insertConversion = "INSERT INTO temp.institutionConversion VALUES(?,?)";
const char* const selectConversions = "SELECT uid, institution FROM temp.institutionConversion ORDER BY rowid";
const char* const dropConversions = "DROP TABLE temp.institutionConversion;";

constexpr Files::Flags::Enum workingCopyFlags = Files::Flags::Read | Files::Flags::Write | Files::Flags::Overwrite |
                                               Files::Flags::CreateDirectories | Files::Flags::DenyWrite;

// Each wait for the lock on an original that another program holds, from the first retry until
// the lock is had or the wait is given up: shown on the progress line with the longest wait, and
// its start and end recorded in the log. Lives as long as the handler it gives out.
class LockWaits {
public:
    LockWaits(Framework& framework, const std::string& path, const DatabaseOptions& options)
        : framework_(framework), path_(path), wait_(options.busyHandler), limit_(options.busyWaitLimit)
    {
        if (!wait_) {
            wait_ = &Sqlite::defaultBusyHandler;
            limit_ = Sqlite::defaultBusyWaitLimit();
        }
    }

    // The options' handler with the showing and logging of each wait.
    Sqlite::BusyHandler handler()
    {
        return [this](std::int32_t count) {
            if (count == 0)
                started();
            framework_.progress().waiting(count == 0, limitShown());
            // An interrupt ends a wait for another program's lock as it ends a long statement.
            const bool retry = !Interrupts::requested() && wait_(count);
            if (!retry)
                ended("Gave up waiting for " + path_ + " after ");
            return retry;
        };
    }

    // The lock is had: ends the wait in progress, if any.
    void lockHad() { ended("Got the lock on " + path_ + " after "); }

private:
    std::chrono::seconds limitShown() const { return std::chrono::duration_cast<std::chrono::seconds>(limit_); }

    void started()
    {
        start_ = std::chrono::steady_clock::now();
        waiting_ = true;
        framework_.message(Framework::LogOnly, "Waiting for " + path_ + ", locked by another program, at most " +
                                                   durationText(limitShown()) + ".");
    }

    void ended(const std::string& text)
    {
        if (!waiting_)
            return;
        waiting_ = false;
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
        framework_.message(Framework::LogOnly, text + durationText(waited) + ".");
    }

    Framework& framework_;
    std::string path_;
    Sqlite::BusyHandler wait_;
    std::chrono::milliseconds limit_;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point start_;
};

// Stamps the database's journal and write-ahead log once the copy's own connection to it is
// closed, which may have made or removed them; a log that holds frames by then has changes the
// copy lacks and is refused as refuseUnfinishedChanges refuses it.
void stampCompanions(Framework& framework, const std::string& path)
{
    const std::string wal = path + "-wal";
    const std::string journal = path + "-journal";
    const Files::Examined walFound = Files::examine(wal);
    const Files::Examined journalFound = Files::examine(journal);
    // Neither there, as after a clean close in rollback-journal mode: nothing is unfinished.
    if (!walFound.missing || !journalFound.missing)
        refuseUnfinishedChanges(path);
    framework.addFileRead(wal, walFound.stamp);
    framework.addFileRead(journal, journalFound.stamp);
}

// A database in write-ahead-log mode has 2 in the header's bytes 18 and 19 (the file format's write
// and read versions), a rollback-journal database 1. Read from the file, not asked of the engine,
// which would first read the whole schema.
bool isWriteAheadLog(const std::string& database)
{
    constexpr std::size_t headerBytes = 20;
    std::array<char, headerBytes> header{};
    Files::File file(database, Files::Flags::Read | Files::Flags::DenyNone);
    return file.read(header.data(), header.size()) == headerBytes && header[18] == 2 && header[19] == 2;
}

// Lets the progress line's time move on during a long upgrade or VACUUM of one database: the
// engine calls back after every so many virtual machine instructions, and the line is redrawn
// at most a few times a second. Not installed when no line is shown.
void tickDuringLongStatements(Sqlite::Connection& connection, Progress& progress)
{
    if (progress.active())
        connection.onEveryInstructions(instructionsPerTick, [&progress] { progress.tick(); });
}

// Upgrades the copy of the existing database at path with the script, with the speed-ups that
// the memory holds for its schema.
void runScript(Framework& framework, const std::string& path, const std::string& script,
               const DatabaseOptions& options, Sqlite::ShortcutMemory& shortcuts)
{
    auto copy = prepareDatabaseCopy(framework, path, options);
    runUpgradeScript(*copy.connection, script, shortcuts);
    finishDatabaseCopy(copy);
}

void runScript(Framework& framework, const std::string& path, const std::string& script,
               const DatabaseOptions& options)
{
    Sqlite::ShortcutMemory shortcuts;
    runScript(framework, path, script, options, shortcuts);
}

// Converts the copy of the existing deleted-jobs database at path.
void convertDeletedJobs(Framework& framework, const std::string& path, const DatabaseOptions& options);

// Runs the work on the existing database at path, shown as name.
template <class Work>
void workOnDatabase(Framework& framework, const std::string& name, const std::string& path, Work work)
{
    framework.progress().beginFile(name, path);
    work(path);
    framework.progress().fileDone();
}

// The databases of the four steps that upgrade one database each.
struct ServiceDatabase {
    Step step;
    ServiceFile file;
};
const ServiceDatabase messageDatabase{Step::Messages, ServiceFiles::messages};
const ServiceDatabase historyDatabase{Step::HistoryRecords, ServiceFiles::historyRecords};
const ServiceDatabase userDatabase{Step::Users, ServiceFiles::users};
const ServiceDatabase notificationDatabase{Step::Notifications, ServiceFiles::notifications};

// The step of one database, at its path below the data directory, upgraded by the script.
void migrateWithScript(Framework& framework, const std::string& dataDirectory, const ServiceDatabase& database,
                       const std::string& script, const DatabaseOptions& options)
{
    ProgressStep progress(framework.progress(), stepLabel(database.step), 1);
    const std::string path = database.file.in(dataDirectory);
    if (Files::isFile(path))
        workOnDatabase(framework, database.file.shown(), path,
                       [&](const std::string& existing) { runScript(framework, existing, script, options); });
}

// One database of the study step: study/jobs.db, the job.db of the job folder named folder, or
// study/deleted.db. Only the folder's name is held, so the many job folders take little memory.
struct StudyDatabase {
    enum class Kind { Jobs, JobFolder, DeletedJobs };
    Kind kind;
    std::string folder;

    // As the progress line shows it.
    std::string shown() const
    {
        switch (kind) {
        case Kind::Jobs:
            return ServiceFiles::studyJobs.shown();
        case Kind::DeletedJobs:
            return ServiceFiles::deletedJobs.shown();
        case Kind::JobFolder:
            break;
        }
        return Files::join(ServiceFiles::studyFolder, folder, ServiceFiles::jobDatabaseName);
    }

    std::string path(const std::string& dataDirectory) const
    {
        switch (kind) {
        case Kind::Jobs:
            return ServiceFiles::studyJobs.in(dataDirectory);
        case Kind::DeletedJobs:
            return ServiceFiles::deletedJobs.in(dataDirectory);
        case Kind::JobFolder:
            break;
        }
        return Files::join(Files::join(dataDirectory, ServiceFiles::studyFolder), folder, ServiceFiles::jobDatabaseName);
    }
};

// The databases below the study folder that migrateStudies copies, those that exist, in the
// order it migrates them: jobs.db, the job.db of every job folder and deleted.db. An entry of the
// study folder that is no folder has no job.db in it, so one status query of that name per entry
// tells both.
std::vector<StudyDatabase> studyDatabases(const std::string& dataDirectory)
{
    std::vector<StudyDatabase> databases{{StudyDatabase::Kind::Jobs, {}}};
    const std::string study = Files::join(dataDirectory, ServiceFiles::studyFolder);
    for (Files::DirectoryIterator entry(study); entry.hasEntry(); entry.next()) {
        // The session folder is found as the file system finds it: on Windows "Session" is that folder.
        if (!Files::isSameName(entry.filename(), ServiceFiles::sessionFolder))
            databases.push_back({StudyDatabase::Kind::JobFolder, entry.filename()});
    }
    databases.push_back({StudyDatabase::Kind::DeletedJobs, {}});
    databases.erase(std::remove_if(databases.begin(), databases.end(),
                                   [&](const StudyDatabase& database) {
                                       return !Files::isFile(database.path(dataDirectory));
                                   }),
                    databases.end());
    databases.shrink_to_fit();
    return databases;
}

} // namespace

std::vector<std::string> databasesToCopy(const std::string& dataDirectory)
{
    std::vector<std::string> paths;
    for (const StudyDatabase& database : studyDatabases(dataDirectory))
        paths.push_back(database.path(dataDirectory));
    for (const ServiceDatabase& database : {messageDatabase, historyDatabase, userDatabase, notificationDatabase}) {
        const std::string path = database.file.in(dataDirectory);
        if (Files::isFile(path))
            paths.push_back(path);
    }
    return paths;
}

namespace {

// The size of a file; none when it cannot be read.
std::optional<std::uintmax_t> sizeOf(const std::string& path)
{
    boost::system::error_code error;
    const std::uintmax_t bytes = boost::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;
    return bytes;
}

// The size of the copy an earlier run left at path, which the new copy overwrites: 0 when there is
// none (or it is no regular file), none when it cannot be read. One status query when it is missing.
std::optional<std::uintmax_t> staleCopySize(const std::string& path)
{
    boost::system::error_code error;
    const std::uintmax_t bytes = boost::filesystem::file_size(path, error);
    if (!error)
        return bytes;
    if (error == boost::system::errc::no_such_file_or_directory || !Files::isFile(path))
        return 0;
    return std::nullopt;
}

void collectConversions(Sqlite::Connection& db)
{
    db.execute(createConversions);
    auto query = db.prepare(selectOldInstitutions, true);
    auto insert = db.prepare(insertConversion, false);
    std::string uid;
    std::string oldText;
    while (query->step()) {
        Sqlite::readNext(*query, uid);
        Sqlite::readNext(*query, oldText);
        Institution::Id id;
        id.fromLegacyText(oldText);
        Sqlite::bindNext(*insert, uid);
        Sqlite::bindNext(*insert, id.toText());
        insert->step();
    }
}

void applyConversions(Sqlite::Connection& db)
{
    {
        auto conversions = db.prepare(selectConversions, false);
        auto update = db.prepare(updateInstitution, true);
        std::string uid;
        std::string institution;
        while (conversions->step()) {
            Sqlite::readNext(*conversions, uid);
            Sqlite::readNext(*conversions, institution);
            Sqlite::bindNext(*update, institution);
            Sqlite::bindNext(*update, uid);
            update->step();
        }
    }
    db.execute(dropConversions);
}

} // namespace

std::string historyScript(std::int64_t cutoff)
{
    return historyScriptHead + std::to_string(cutoff) + historyScriptTail;
}

std::int64_t historyCutoff(Datetime::DateTime nowUtc)
{
    return Datetime::toDateTime(nowUtc - Datetime::days(365)).value;
}

DatabaseCopy prepareDatabaseCopy(Framework& framework, const std::string& path, const DatabaseOptions& options)
{
    refuseUnfinishedChanges(path);
    framework.addFileToReplace(path);
    const std::string copyPath = path + newSuffix;
    // The original is read, and its copy made, through the folder held from the data directory
    // down: a folder replaced by a link meanwhile leads neither outside.
    LockWaits waits(framework, path, options);
    DatabaseCopy copy;
    copy.folder = framework.folderHolding(path);
    const std::string source = copy.folder->reachPath(Files::filename(path));
    {
        Sqlite::Connection original;
        original.openReached(source, path);
        original.setBusyHandler(waits.handler());
        original.execute(readLock);
        waits.lockHad();
        framework.addFileRead(path);
        Progress& progress = framework.progress();
        framework.makeFile(copyPath, [&](const std::string& reached) {
            try {
                Files::copyFile(source, reached, workingCopyFlags, [&progress](std::uintmax_t bytes) {
                    Interrupts::stopIfRequested();
                    progress.copied(bytes);
                });
            } catch (::Exceptions::Exception& e) {
                e << ::Exceptions::SourceFilename_(path);
                throw;
            }
        });
    }
    const std::string reached = copy.folder->reachPath(Files::filename(copyPath));
    stampCompanions(framework, path);
    copy.writeAheadLog = isWriteAheadLog(reached);
    copy.connection = std::make_unique<Sqlite::Connection>();
    copy.connection->openReached(reached, copyPath);
    if (options.busyHandler)
        copy.connection->setBusyHandler(options.busyHandler);
    copy.connection->execute(workingCopySettings);
    tickDuringLongStatements(*copy.connection, framework.progress());
    copy.connection->stopWhen(&Interrupts::requested);
    return copy;
}

void finishDatabaseCopy(DatabaseCopy& copy)
{
    if (copy.writeAheadLog)
        copy.connection->execute("PRAGMA journal_mode=WAL;");
}

void runUpgradeScript(Sqlite::Connection& copy, const std::string& script)
{
    Sqlite::ShortcutMemory shortcuts;
    runUpgradeScript(copy, script, shortcuts);
}

void runUpgradeScript(Sqlite::Connection& copy, const std::string& script, Sqlite::ShortcutMemory& shortcuts)
{
    try {
        Sqlite::runWithShortcuts(copy, script, shortcuts);
    } catch (Sqlite::Exceptions::Exception& e) {
        e << Sqlite::Exceptions::SqlQuery_(script);
        throw;
    }
}

void checkRoomForCopies(const std::string& dataDirectory, const Files::FreeSpaceQuery& query,
                        const std::string& temporaryFolder)
{
    checkRoomForCopies(dataDirectory, databasesToCopy(dataDirectory), query, temporaryFolder);
}

void checkRoomForCopies(const std::string& dataDirectory, const std::vector<std::string>& databases,
                        const Files::FreeSpaceQuery& query, const std::string& temporaryFolder)
{
    // What one file system must hold: every copy made there, less the ".new" files of an earlier
    // run that the copies overwrite; none once a figure there cannot be read.
    struct Room {
        std::string folder;
        std::uintmax_t available;
        std::uintmax_t needed = 0;
        std::uintmax_t overwritten = 0;
    };
    std::map<std::string, std::optional<Room>> rooms;
    const auto roomOf = [&](const std::string& folder) -> std::optional<Room>* {
        try {
            const Files::FreeSpace space = query(folder);
            return &rooms.try_emplace(space.fileSystem, Room{folder, space.available}).first->second;
        } catch (const std::exception&) {
            return nullptr;
        }
    };
    // Enters the copy of the file at path in its file system's need; gives its size.
    const auto addCopy = [&](const std::string& path) {
        const std::optional<std::uintmax_t> bytes = sizeOf(path);
        std::optional<Room>* room = roomOf(Files::parentPath(path));
        const std::optional<std::uintmax_t> stale = staleCopySize(path + newSuffix);
        if (room != nullptr && *room && (!bytes || !stale))
            room->reset();
        if (room != nullptr && *room) {
            (*room)->needed += *bytes;
            (*room)->overwritten += *stale;
        }
        return bytes;
    };
    std::optional<std::uintmax_t> largestDatabase = 0;
    for (const std::string& path : databases) {
        const std::optional<std::uintmax_t> bytes = addCopy(path);
        if (largestDatabase)
            largestDatabase = bytes ? std::optional(std::max(*largestDatabase, *bytes)) : std::nullopt;
    }
    for (const ServiceFile& file : {ServiceFiles::sendingRules, ServiceFiles::storingRules, ServiceFiles::configuration}) {
        if (Files::isFile(file.in(dataDirectory)))
            addCopy(file.in(dataDirectory));
    }
    std::optional<Room>* temporary = roomOf(temporaryFolder);
    if (temporary != nullptr && *temporary) {
        if (largestDatabase)
            (*temporary)->needed += *largestDatabase;
        else
            temporary->reset();
    }
    for (const auto& [fileSystem, room] : rooms) {
        if (room && room->needed > room->available + room->overwritten)
            BOOST_THROW_EXCEPTION(Exceptions::NotEnoughSpace()
                                  << Exceptions::Directory_(room->folder) << Exceptions::NeededBytes_(room->needed)
                                  << Exceptions::FreeBytes_(room->available + room->overwritten));
    }
}

void migrateInstitutions(Framework& framework, const std::string& dataDirectory)
{
    const std::string database = ServiceFiles::institutions.in(dataDirectory);
    if (Files::isFile(database))
        framework.addFileToDelete(database);
}

void migrateStudies(Framework& framework, const std::string& dataDirectory, const DatabaseOptions& options)
{
    const std::string study = Files::join(dataDirectory, ServiceFiles::studyFolder);
    framework.addFolderToClear(Files::join(study, ServiceFiles::sessionFolder));
    if (!Files::isDirectory(study))
        return;
    const std::vector<StudyDatabase> databases = studyDatabases(dataDirectory);
    ProgressStep progress(framework.progress(), stepLabel(Step::Studies), databases.size());
    Sqlite::ShortcutMemory shortcuts;
    for (const StudyDatabase& database : databases) {
        workOnDatabase(framework, database.shown(), database.path(dataDirectory), [&](const std::string& path) {
            if (database.kind == StudyDatabase::Kind::DeletedJobs)
                convertDeletedJobs(framework, path, options);
            else
                runScript(framework, path, jobsScript, options, shortcuts);
        });
    }
}

void migrateJobDatabase(Framework& framework, const std::string& path, const DatabaseOptions& options)
{
    if (Files::isFile(path))
        runScript(framework, path, jobsScript, options);
}

void migrateDeletedJobs(Framework& framework, const std::string& path, const DatabaseOptions& options)
{
    if (Files::isFile(path))
        convertDeletedJobs(framework, path, options);
}

namespace {

void convertDeletedJobs(Framework& framework, const std::string& path, const DatabaseOptions& options)
{
    auto copy = prepareDatabaseCopy(framework, path, options);
    Sqlite::Connection& db = *copy.connection;
    db.begin(Sqlite::TransactionType::Exclusive);
    Sqlite::LookupIndexes lookups(db);
    lookups.cover("deletedJobs", "studyBundleUid");
    collectConversions(db);
    applyConversions(db);
    db.execute(removeLocalContact);
    lookups.drop();
    db.commit();
    db.vacuum();
    db.analyze();
    finishDatabaseCopy(copy);
}

} // namespace

void migrateMessages(Framework& framework, const std::string& dataDirectory, const DatabaseOptions& options)
{
    migrateWithScript(framework, dataDirectory, messageDatabase, messagesScript, options);
}

void migrateHistoryRecords(Framework& framework, const std::string& dataDirectory, const DatabaseOptions& options)
{
    migrateHistoryRecords(framework, dataDirectory, historyCutoff(Datetime::nowDateTime()), options);
}

void migrateHistoryRecords(Framework& framework, const std::string& dataDirectory, std::int64_t cutoff,
                           const DatabaseOptions& options)
{
    migrateWithScript(framework, dataDirectory, historyDatabase, historyScript(cutoff), options);
}

void migrateUsers(Framework& framework, const std::string& dataDirectory, const DatabaseOptions& options)
{
    migrateWithScript(framework, dataDirectory, userDatabase, usersScript, options);
}

void migrateNotifications(Framework& framework, const std::string& dataDirectory, const DatabaseOptions& options)
{
    migrateWithScript(framework, dataDirectory, notificationDatabase, notificationsScript, options);
}

} // namespace Migration
