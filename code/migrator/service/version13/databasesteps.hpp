#pragma once
// The six database steps of the version-13 migration: the institution database is retired, and
// the study, deleted-jobs, message, history record, user and notification databases are each
// copied to their name with ".new" appended and upgraded in the copy. The service's own files
// are never written; every copied database is entered for the final replacement.

#include "libs/datetime/packed.hpp"
#include "libs/db/shortcuts.hpp"
#include "libs/db/sqlitedb.hpp"
#include "libs/db/temporaryfolder.hpp"
#include "libs/files/folder.hpp"
#include "libs/files/freespace.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Migration {

class Framework;

// How the steps treat blocked databases; the defaults are those of a normal run.
struct DatabaseOptions {
    // Decides, for every call blocked by another connection, whether to wait and retry. Empty:
    // the layer's default back-off of about five minutes.
    Sqlite::BusyHandler busyHandler;
    // The longest busyHandler waits in all, as the progress line and the log tell it; ignored
    // with the default back-off, whose own limit is told.
    std::chrono::milliseconds busyWaitLimit{0};
};

// The upgrade script of a job database (study/jobs.db and each study/<name>/job.db).
extern const char* const jobsScript;
extern const char* const messagesScript;
extern const char* const usersScript;
extern const char* const notificationsScript;
// The upgrade script of the history record database, deleting every event older than cutoff.
std::string historyScript(std::int64_t cutoff);

// The packed date-time 365 days before nowUtc: history events below it are dropped.
std::int64_t historyCutoff(Datetime::DateTime nowUtc);

// An open working copy of a database, made by prepareDatabaseCopy and closed by destroying it.
struct DatabaseCopy {
    // The folder of the copy, held while the connection reaches the copy through it.
    std::shared_ptr<const Files::Folder> folder;
    std::unique_ptr<Sqlite::Connection> connection;
    // The original is a write-ahead-log database: finishDatabaseCopy makes the copy one again.
    bool writeAheadLog = false;
};

// Makes the working copy of an existing database and opens it ready for an upgrade script.
// Refuses a database with unfinished changes (refuseUnfinishedChanges) once more, right before
// it is copied: the check before the first step may be long past. Nothing is registered or
// written then.
// Otherwise enters path for the final replacement, copies it to path + ".new" (replacing an older
// copy) while holding a read lock on the original, so no other connection can change it meanwhile,
// and returns the connection on the copy with legacy table renames (references to a renamed table
// are kept as written), foreign keys off, no journal, no syncing, the lock taken once and kept
// (exclusive locking mode: the copy is the run's own; the original is never locked so) and a
// 12 MiB page cache. The original is stamped for the check before the swap
// (Framework::addFileRead) while the read lock is held, its "-wal" and "-journal" once it is
// released; a "-wal" holding frames by then is refused as above. While the original is locked by
// another program, a shown progress line names it, the time waited and the longest wait, and the
// log records when each wait starts and ends.
// SQLite failures carry the engine's tags and the file name; copy failures the file layer's.
DatabaseCopy prepareDatabaseCopy(Framework& framework, const std::string& path,
                                 const DatabaseOptions& options = DatabaseOptions());

// Gives the finished copy the journal mode of its original back (write-ahead log or rollback
// journal), so the header bytes 18 and 19 are those of the original.
void finishDatabaseCopy(DatabaseCopy& copy);

// Runs an upgrade script on a working copy, helped only where the result is evidently what the
// script alone makes (see libs/db/shortcuts.hpp): the indexes the script discards itself are
// dropped first, a DELETE that starts the script is done ahead in batches so memory stays flat
// whatever the number of rows, and the lookups of the triggers it fires get temporary indexes,
// dropped again before the script's VACUUM, so the cost stays linear in the data. Failures carry
// the whole script as SqlQuery_.
void runUpgradeScript(Sqlite::Connection& copy, const std::string& script);
// The same with the speed-ups of databases of one schema found once (Sqlite::ShortcutMemory).
void runUpgradeScript(Sqlite::Connection& copy, const std::string& script, Sqlite::ShortcutMemory& shortcuts);

// The databases of all steps that exist, in the order the steps copy them.
std::vector<std::string> databasesToCopy(const std::string& dataDirectory);

// Refuses, before anything is written, a migration whose copies cannot fit. Every copy stays
// until the swap, so each file system must hold the sum of the copies made there (the
// databases, the rule files and the configuration file at their present size), and the file
// system of temporaryFolder, where the engine puts VACUUM's temporary database, also the largest
// database once more; the ".new" files of an earlier run that the copies overwrite count as
// free. A run that would fit is never refused: on a file system where a size or the free space
// cannot be read, nothing is checked. Throws Exceptions::NotEnoughSpace naming the folder of the
// first copy on that file system (or temporaryFolder), the bytes needed and those free.
void checkRoomForCopies(const std::string& dataDirectory, const Files::FreeSpaceQuery& query = Files::freeSpace,
                        const std::string& temporaryFolder = Sqlite::temporaryFolder());
// The same for the databases as databasesToCopy found them, so the study folder is not listed again.
void checkRoomForCopies(const std::string& dataDirectory, const std::vector<std::string>& databases,
                        const Files::FreeSpaceQuery& query = Files::freeSpace,
                        const std::string& temporaryFolder = Sqlite::temporaryFolder());

// Enters institution/institution.db, when it is a regular file, in the files to delete after a
// successful migration. The file is not opened.
void migrateInstitutions(Framework& framework, const std::string& dataDirectory);

// Upgrades study/jobs.db and the job.db of every subfolder of study except "session" and converts
// study/deleted.db; missing databases are skipped. The session folder, whose transfers cannot
// be resumed by the new version, is entered in the folders to clear after a successful
// migration, so a failed or reverted one leaves it as it was.
void migrateStudies(Framework& framework, const std::string& dataDirectory,
                    const DatabaseOptions& options = DatabaseOptions());

// Runs jobsScript on the copy of the job database at path; nothing when it is not a file.
void migrateJobDatabase(Framework& framework, const std::string& path,
                        const DatabaseOptions& options = DatabaseOptions());

// In one exclusive transaction on the copy of the deleted-jobs database at path: rewrites each
// details.distantInstitution of the old "identifier:number" form as the identifier's text (an
// unreadable one as the empty identifier «#0»), then removes details.localContact from every
// row. Memory use does not grow with the number of rows. Nothing when path is not a file.
void migrateDeletedJobs(Framework& framework, const std::string& path,
                        const DatabaseOptions& options = DatabaseOptions());

// message/message.db with messagesScript.
void migrateMessages(Framework& framework, const std::string& dataDirectory,
                     const DatabaseOptions& options = DatabaseOptions());

// record/rm.db with historyScript of the cutoff of the current UTC time.
void migrateHistoryRecords(Framework& framework, const std::string& dataDirectory,
                           const DatabaseOptions& options = DatabaseOptions());
// record/rm.db with historyScript of the given cutoff.
void migrateHistoryRecords(Framework& framework, const std::string& dataDirectory, std::int64_t cutoff,
                           const DatabaseOptions& options = DatabaseOptions());

// conf/user.db with usersScript.
void migrateUsers(Framework& framework, const std::string& dataDirectory,
                  const DatabaseOptions& options = DatabaseOptions());

// conf/notification.db with notificationsScript.
void migrateNotifications(Framework& framework, const std::string& dataDirectory,
                          const DatabaseOptions& options = DatabaseOptions());

} // namespace Migration
