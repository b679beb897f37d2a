/*
 * Tests the version 13 database migration steps against version 12 fixtures. Most steps write a
 * ".new" copy beside the database, leave the original's bytes unchanged and report the copy to the
 * framework double as a file to replace; other steps report files to delete or folders to clear.
 * The helpers compare rows together with each value's type, and check SQLite failures for status
 * code, message, details and file name. A parameterised suite builds two identical data
 * directories, migrates one through the public steps and applies the fixed scripts alone to the
 * other, then requires the same schema, rows and statistics in both. The last test drives the
 * free-space check through a fake per-folder query.
 */
#include "migrator/service/version13/databasesteps.hpp"

#include "fixtures/v12data.hpp"
#include "libs/datetime/timepoint.hpp"
#include "libs/db/exceptions.hpp"
#include "libs/files/exceptions.hpp"
#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/framework/framework.hpp"
#include "shared/institution/id.hpp"
#include "support/frameworkdouble.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace {

using Fixtures::Database;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;
namespace fs = std::filesystem;

using TestFramework = TestSupport::FrameworkDouble;

// The job columns a version 13 database keeps, in table order. They serve both to check the new
// table's column list and to select the values that must survive the migration.
const Strings jobColumns{"jobId", "studyBundleId", "distantInstitution", "incoming", "comment", "created", "urgent",
                         "patientId", "patientName", "patientBirthdate", "patientSex", "studyId", "studyInstanceUid",
                         "studyDescription", "referringPhysician", "accessionNumber", "studyDate", "studyTime",
                         "modalitiesInStudy"};
// The Messages columns that survive, in table order, used the same way as the job columns.
const Strings messageColumns{"MessageId", "Type", "DateTime", "Preview", "DistantInstitutionId", "Incoming",
                             "Marker", "Unread", "Trashed", "Sent", "LastUpdate", "RepliedMessageId"};
// The EventRecord columns of the rebuilt history table, in table order.
const Strings eventColumns{"id", "patientId", "studyId", "distantInstitutionId", "userId", "timestamp", "type",
                           "paramInt", "paramString", "seriesGroupId"};

// The rows of the listed columns, with the type of each value, in key order.
Rows keptRows(Database& db, const std::string& table, const Strings& columns)
{
    // Builds a list like "quote(a),typeof(a),quote(b),typeof(b)". quote() makes text, blobs and
    // numbers comparable as strings, and typeof() catches a value whose storage class changed even
    // when its quoted form did not.
    std::string select;
    for (const auto& c : columns)
        select += (select.empty() ? "" : ",") + ("quote(" + c + "),typeof(" + c + ")");
    // ORDER BY 1 sorts on the quoted first column. Both databases are sorted the same way, so rows
    // compare one to one even though the order is textual.
    return db.rows("SELECT " + select + " FROM " + table + " ORDER BY 1");
}

// The default condition "1" counts every row. Callers pass a raw SQL expression, which is pasted
// in unchanged.
std::int64_t count(Database& db, const std::string& table, const std::string& where = "1")
{
    return db.integer("SELECT count(*) FROM " + table + " WHERE " + where);
}

// Runs the action and returns the SQLite exception it throws, failing the test otherwise.
template <typename Action>
std::string sqliteFailure(Action action, int expectedCode, const std::string& expectedMessage,
                          const std::string& expectedFile)
{
    // Only Sqlite::Exceptions::Sqlite is caught. Any other exception propagates and fails the test
    // through gtest's handler.
    try {
        action();
    } catch (const Sqlite::Exceptions::Sqlite& e) {
        // Each error_info lookup returns a null pointer when the exception lacks that field, so
        // every EXPECT checks for presence before it compares.
        auto code = boost::get_error_info<Sqlite::Exceptions::StatusCode_>(e);
        auto message = boost::get_error_info<Sqlite::Exceptions::ErrorMsg_>(e);
        auto details = boost::get_error_info<Sqlite::Exceptions::Details_>(e);
        auto file = boost::get_error_info<Sqlite::Exceptions::Filename_>(e);
        EXPECT_TRUE(code && *code == expectedCode) << e.what();
        EXPECT_TRUE(message && *message == expectedMessage) << e.what();
        // The details must exist and not be empty, but their text is left to the callers, which
        // search the returned message.
        EXPECT_TRUE(details && !details->empty()) << e.what();
        EXPECT_TRUE(file && *file == expectedFile) << e.what();
        std::string text = e.what();
        // The diagnostic text must name the exception type and every attached field, so a logged
        // failure shows its code, message, details and file.
        for (const char* part : {"Sqlite::Exceptions::", "StatusCode", "ErrorMsg", "Details", "Filename"})
            EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_NE(text.find(expectedFile), std::string::npos) << text;
        return text;
    }
    // Reached only when the action returns normally. The empty result makes later find() checks on
    // it fail as well.
    ADD_FAILURE() << "no SQLite failure";
    return {};
}

// Uses a fixture of nine jobs in which job 4 owns two series and one attachment, as the counts at
// the end of this test show.
TEST(JobDatabase, KeepsRowsAndVersion13ColumnsAndRepairsReferences)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "study/jobs.db";
    Fixtures::createJobDatabase(path, 9);
    Rows before;
    std::int64_t series;
    {
        Database db(path);
        before = keptRows(db, "jobs", jobColumns);
        series = count(db, "series");
    }
    // Read after the connection above closes, so the bytes compared later are the on-disk state
    // before migration.
    const std::string original = Fixtures::readFile(path);

    TestFramework framework;
    Migration::migrateJobDatabase(framework, path);

    // The migration must work on a copy, so the original file keeps every byte.
    EXPECT_EQ(Fixtures::readFile(path), original);
    // Exactly one file, the original path, is registered; its ".new" copy is what gets opened
    // below.
    EXPECT_EQ(framework.filesToReplace(), std::set<std::string>{path});
    Database db(path + ".new");
    EXPECT_EQ(db.columns("jobs"), jobColumns);
    EXPECT_EQ(keptRows(db, "jobs", jobColumns), before);
    EXPECT_EQ(db.objects("table"), (Strings{"attachments", "jobs", "jobsStatus", "series"}));

    // The foreign key of series and the view still name jobs, and both work on the new table.
    EXPECT_NE(db.text("SELECT sql FROM sqlite_master WHERE name='series'").find("REFERENCES jobs"), std::string::npos);
    // The rebuild renames the old table to tmp (the failure test below shows that statement). The
    // view's stored SQL must not still point at tmp after the new jobs table takes the name.
    EXPECT_EQ(db.text("SELECT sql FROM sqlite_master WHERE name='jobsOverview'").find("tmp"), std::string::npos);
    // An empty foreign_key_check means every series, attachment and status row still has a parent
    // job.
    EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
    EXPECT_EQ(db.integer("SELECT count(*) FROM jobsOverview"), 9);
    // seriesCount per job in the view must add up to the series count read before migration, so
    // the view joins the new table correctly.
    EXPECT_EQ(db.integer("SELECT sum(seriesCount) FROM jobsOverview"), series);

    // Deleting a job deletes its series, attachments and status, nothing else.
    ASSERT_EQ(count(db, "attachments", "jobId=4"), 1);
    // Deleting job 4 exercises the ON DELETE behaviour of the rebuilt schema: its two series, its
    // attachment and its status row must go.
    db.exec("DELETE FROM jobs WHERE jobId=4");
    EXPECT_EQ(count(db, "series", "jobId=4") + count(db, "attachments", "jobId=4") + count(db, "jobsStatus", "jobId=4"), 0);
    EXPECT_EQ(count(db, "series"), series - 2);
    // One status row per job: nine before, eight after the deletion.
    EXPECT_EQ(count(db, "jobsStatus"), 8);
    // Two attachments left means the fixture held three, and only job 4's went.
    EXPECT_EQ(count(db, "attachments"), 2);
}

TEST(JobDatabase, FailuresLeaveTheOriginalAndNameTheFile)
{
    TestSupport::TemporaryDirectory dir;
    TestFramework framework;

    // A message database has no jobs table, so the jobs script fails after the copy is made.
    const std::string noJobs = dir / "a/job.db";
    Fixtures::createMessageDatabase(noJobs, 2);
    std::string original = Fixtures::readFile(noJobs);
    // Status 1 with the generic message, reported against the ".new" copy. This shows the failing
    // statement ran on the working copy rather than on the original.
    std::string text = sqliteFailure([&] { Migration::migrateJobDatabase(framework, noJobs); }, 1,
                                     "SQL error or missing database", noJobs + ".new");
    EXPECT_NE(text.find("no such table: jobs"), std::string::npos) << text;
    EXPECT_NE(text.find("ALTER TABLE jobs RENAME TO tmp"), std::string::npos) << text;
    EXPECT_EQ(Fixtures::readFile(noJobs), original);

    const std::string corrupt = dir / "b/job.db";
    std::string noise;
    // Eight kilobytes of deterministic bytes that do not start with the SQLite header, so opening
    // them fails.
    for (int i = 0; i < 8192; ++i)
        noise.push_back(static_cast<char>((i * 7919 + 13) % 251));
    Fixtures::writeFile(corrupt, noise);
    // Status 26 is reported against the source path itself, because the failure comes before any
    // copy exists.
    sqliteFailure([&] { Migration::migrateJobDatabase(framework, corrupt); }, 26,
                  "File opened that is not a database file", corrupt);
    EXPECT_EQ(Fixtures::readFile(corrupt), noise);

    // Another connection holds the write lock: a short busy limit gives up with Busy before
    // anything is copied.
    const std::string locked = dir / "c/job.db";
    Fixtures::createJobDatabase(locked, 3);
    original = Fixtures::readFile(locked);
    {
        Database holder(locked);
        holder.exec("BEGIN EXCLUSIVE;");
        // The default options would wait on the lock. The limited busy handler makes the exclusive
        // lock held by holder fail fast with status 5.
        Migration::DatabaseOptions quick{Sqlite::limitedBusyHandler(3)};
        std::string busy = sqliteFailure([&] { Migration::migrateJobDatabase(framework, locked, quick); }, 5,
                                         "The database file is locked", locked);
        // The busy failure reports how long it waited under the ElapsedTime field.
        EXPECT_NE(busy.find("ElapsedTime"), std::string::npos) << busy;
        // No copy may be left behind when the source could not be read.
        EXPECT_FALSE(fs::exists(locked + ".new"));
        // Releases the lock before holder closes, so the original's bytes can be compared
        // unchanged.
        holder.exec("ROLLBACK;");
    }
    EXPECT_EQ(Fixtures::readFile(locked), original);

    // A missing database is skipped without a trace.
    TestFramework untouched;
    // The step checks that the file exists first, so nothing is thrown and nothing is registered
    // for a path that is not there.
    Migration::migrateJobDatabase(untouched, dir / "d/job.db");
    EXPECT_TRUE(untouched.filesToReplace().empty());
}

TEST(JobDatabase, AReadOnlyDatabaseIsMigratedOnAWritableCopy)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "job.db";
    Fixtures::createJobDatabase(path, 2);
    const std::string original = Fixtures::readFile(path);
    // The database itself is read-only, while the directory stays writable so the copy can be
    // created next to it.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);

    // Root may write any file, so the migration runs in a child that has given up root.
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // The child reports its outcome twice: an exit status and a text sent through the pipe. Exit 3
    // means root could not be dropped, 2 means the copy was not registered, 1 means an exception,
    // 4 means the pipe write failed, and 0 means success.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(channel[0]);
        // setgid must come before setuid, because after setuid a non-root process may no longer
        // change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        int result = 1;
        std::string report = "migrated";
        TestFramework framework;
        try {
            Migration::migrateJobDatabase(framework, path);
            result = framework.filesToReplace().count(path) == 1 ? 0 : 2;
        } catch (const std::exception& e) {
            report = e.what();
        }
        // The report is written even on success, so the parent always has text to show next to a
        // failed exit status.
        ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(written < 0 ? 4 : result);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file or error, appending each chunk, because the report may arrive in
    // several pieces.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << report;
    struct stat copy {};
    ASSERT_EQ(::stat((path + ".new").c_str(), &copy), 0);
    // The copy must be writable by its owner even though it came from a 0444 file, or the
    // migration scripts could not change it.
    EXPECT_NE(copy.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(Fixtures::readFile(path), original);
    ::chmod(path.c_str(), 0644);
}

TEST(DatabaseCopy, RefusesUnfinishedChangesAndReplacesOldCopies)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "conf/user.db";
    Fixtures::createUserDatabase(path, 2);
    const std::string original = Fixtures::readFile(path);

    // A journal whose header is not zeroed is hot; a log longer than its 32-byte header holds frames.
    const std::pair<const char*, std::string> unfinished[] = {{"-journal", "pending pages"},
                                                              {"-wal", std::string(32 + 24 + 4096, 'w')}};
    // Each kind of leftover is tried on its own and removed afterwards, so one case cannot hide
    // the other.
    for (const auto& [suffix, content] : unfinished) {
        Fixtures::writeFile(path + suffix, content);
        TestFramework framework;
        try {
            Migration::migrateUsers(framework, dir.path());
            ADD_FAILURE() << "unfinished changes in " << suffix << " not refused";
        } catch (const Migration::Exceptions::UnfinishedDatabaseChanges& e) {
            std::string text = e.what();
            EXPECT_NE(text.find(path + suffix), std::string::npos) << text;
            // The refusal names the leftover file and includes the advice text "stop it once".
            EXPECT_NE(text.find("stop it once"), std::string::npos) << text;
        }
        EXPECT_TRUE(framework.filesToReplace().empty());
        // A refused migration must not leave a copy behind.
        EXPECT_FALSE(fs::exists(path + ".new"));
        EXPECT_EQ(Fixtures::readFile(path), original);
        fs::remove(path + suffix);
    }

    // A journal that is there but cannot be read may be hot: refused with the file layer's failure.
    fs::create_directory(path + "-journal");
    {
        TestFramework framework;
        EXPECT_THROW(Migration::migrateUsers(framework, dir.path()), Files::Exceptions::Exception);
        EXPECT_TRUE(framework.filesToReplace().empty());
        EXPECT_FALSE(fs::exists(path + ".new"));
    }
    fs::remove(path + "-journal");

    // What a clean close leaves: an empty journal (TRUNCATE), a journal with a zeroed header
    // (PERSIST), a log with its header only. A copy left by an earlier run is replaced.
    for (const char* mode : {"TRUNCATE", "PERSIST"}) {
        {
            Database db(path);
            db.exec(std::string("PRAGMA journal_mode=") + mode + ";UPDATE Users SET Login=Login;");
        }
        ASSERT_TRUE(fs::exists(path + "-journal")) << mode;
        // A log holding only its header has no frames and must be accepted.
        Fixtures::writeFile(path + "-wal", std::string(32, 'w'));
        // A stale copy from an earlier run must be overwritten, not refused; the two Users rows
        // read below prove the copy is fresh.
        Fixtures::writeFile(path + ".new", "left over");
        TestFramework framework;
        Migration::migrateUsers(framework, dir.path());
        Database db(path + ".new");
        EXPECT_EQ(count(db, "Users"), 2) << mode;
        fs::remove(path + "-journal");
        fs::remove(path + "-wal");
    }
}

// Lays out jobs.db, a numbered folder, "Session" and lowercase "session" (with a nested folder),
// an empty folder, a plain file and deleted.db. The expectations below show the folder name match
// is case-sensitive.
TEST(Studies, MigratesEveryJobFolderButSessionWhichIsLeftToBeClearedAfterSuccess)
{
    TestSupport::TemporaryDirectory dir;
    Fixtures::createJobDatabase(dir / "study/jobs.db", 2);
    Fixtures::createJobDatabase(dir / "study/0001/job.db", 2);
    Fixtures::createJobDatabase(dir / "study/Session/job.db", 2);
    Fixtures::createJobDatabase(dir / "study/session/job.db", 2);
    Fixtures::writeFile(dir / "study/session/part.bin", "x");
    Fixtures::createJobDatabase(dir / "study/session/deep/job.db", 1);
    fs::create_directories(dir / "study/emptyfolder");
    Fixtures::writeFile(dir / "study/notes.txt", "not a folder");
    Fixtures::createDeletedJobsDatabase(dir / "study/deleted.db", 5);

    TestFramework framework;
    Migration::migrateStudies(framework, dir.path());

    // "Session" is migrated like any job folder. Lowercase "session" and the job database nested
    // deeper inside it are not migrated.
    EXPECT_EQ(framework.filesToReplace(),
              (std::set<std::string>{dir / "study/0001/job.db", dir / "study/Session/job.db", dir / "study/deleted.db",
                                     dir / "study/jobs.db"}));
    EXPECT_TRUE(framework.filesToDelete().empty());
    // The session folder is only registered for clearing; its files stay until the framework
    // clears it.
    EXPECT_TRUE(fs::exists(dir / "study/session/part.bin"));
    EXPECT_FALSE(fs::exists(dir / "study/session/job.db.new"));
    EXPECT_EQ(framework.foldersToClear(), std::set<std::string>{dir / "study/session"});
    // A folder without job.db gets no ".new" file.
    EXPECT_TRUE(fs::is_empty(dir / "study/emptyfolder"));
    for (const char* db : {"study/jobs.db.new", "study/0001/job.db.new", "study/Session/job.db.new"}) {
        Database migrated(dir / db);
        EXPECT_EQ(migrated.columns("jobs"), jobColumns) << db;
    }

    // An empty data directory must not throw, and the steps must register nothing.
    TestSupport::TemporaryDirectory empty;
    TestFramework nothing;
    Migration::migrateStudies(nothing, empty.path());
    Migration::migrateInstitutions(nothing, empty.path());
    EXPECT_TRUE(nothing.filesToReplace().empty());
    EXPECT_TRUE(nothing.filesToDelete().empty());
}

TEST(Institutions, RetiresTheDatabaseWithoutOpeningIt)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "institution/institution.db";
    // The content is not a database at all. The step succeeds anyway, which shows it never opens
    // the file.
    Fixtures::writeFile(path, "not even a database");
    TestFramework framework;
    Migration::migrateInstitutions(framework, dir.path());
    EXPECT_EQ(framework.filesToDelete(), std::set<std::string>{path});
    EXPECT_TRUE(framework.filesToReplace().empty());
    EXPECT_EQ(Fixtures::readFile(path), "not even a database");
}

TEST(DeletedJobs, ConvertsOldInstitutionTextsAndDropsLocalContact)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "study/deleted.db";
    Fixtures::createDeletedJobsDatabase(path, 40);
    {
        Database db(path);
        // Seven extra rows, one per conversion case: a numeric legacy id with a suffix, a prefixed
        // id with a suffix, a prefixed id without one, two unparsable ids, a numeric id with
        // letters before it, and a JSON number with localContact at the top level instead of under
        // details.
        db.exec("INSERT INTO deletedJobs VALUES"
                "('u1',1,'{\"details\":{\"distantInstitution\":\"12345:7\",\"localContact\":\"3\",\"keep\":1}}'),"
                "('u2',1,'{\"details\":{\"distantInstitution\":\"SK#12:5\",\"localContact\":\"4\"}}'),"
                "('u3',1,'{\"details\":{\"distantInstitution\":\"SK#12\",\"localContact\":\"5\"}}'),"
                "('u4',1,'{\"details\":{\"distantInstitution\":\"abc:x\"}}'),"
                "('u5',1,'{\"details\":{\"distantInstitution\":\"SK#12:x\"}}'),"
                "('u6',1,'{\"details\":{\"distantInstitution\":\"XYZ12345:1\"}}'),"
                "('u7',1,'{\"details\":{\"distantInstitution\":12345},\"localContact\":\"top\"}')");
    }
    const std::string original = Fixtures::readFile(path);

    TestFramework framework;
    Migration::migrateDeletedJobs(framework, path);

    // As with the other steps, the original keeps its bytes and the result lives in the ".new"
    // copy.
    EXPECT_EQ(Fixtures::readFile(path), original);
    Database db(path + ".new");
    auto institution = [&](const std::string& uid) {
        return db.text("SELECT json_extract(details,'$.details.distantInstitution') FROM deletedJobs "
                       "WHERE studyBundleUid='" + uid + "'");
    };
    // "12345:7" loses its suffix and becomes "#12345".
    EXPECT_EQ(institution("u1"), "#12345");
    EXPECT_EQ(institution("u2"), "SK#12");
    // A value without a colon is left as it was.
    EXPECT_EQ(institution("u3"), "SK#12");
    // Texts with a colon that do not parse end up as "#0".
    EXPECT_EQ(institution("u4"), "#0");
    EXPECT_EQ(institution("u5"), "#0");
    EXPECT_EQ(institution("u6"), "#0");
    // A JSON number has no colon to match, so it is not converted; json_extract returns it as the
    // number 12345.
    EXPECT_EQ(institution("u7"), "12345");
    EXPECT_EQ(db.text("SELECT details FROM deletedJobs WHERE studyBundleUid='u1'"),
              "{\"details\":{\"distantInstitution\":\"#12345\",\"keep\":1}}");
    // Only $.details.localContact is removed; a top-level member of that name stays.
    EXPECT_EQ(db.text("SELECT json_extract(details,'$.localContact') FROM deletedJobs WHERE studyBundleUid='u7'"), "top");

    // Forty fixture rows plus the seven inserted: the conversion deletes no rows.
    EXPECT_EQ(count(db, "deletedJobs"), 47);
    // Checked over every row: no localContact under details and no unconverted colon text remains.
    EXPECT_EQ(count(db, "deletedJobs", "json_extract(details,'$.details.localContact') IS NOT NULL"), 0);
    EXPECT_EQ(count(db, "deletedJobs", "json_extract(details,'$.details.distantInstitution') LIKE '%:%'"), 0);
    // The seven inserted rows have no patientName, and every fixture row does; this shows the
    // conversion did not add or drop that member.
    EXPECT_EQ(count(db, "deletedJobs", "json_extract(details,'$.details.patientName') IS NULL"), 7);
    // Only deletedJobs is listed, so no helper table survives the conversion.
    EXPECT_EQ(db.objects("table"), Strings{"deletedJobs"});
}

TEST(History, DropsEventsBeforeTheCutoffAndRebuildsTheTable)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "record/rm.db";
    const std::int64_t now = 1709251200000; // 2024-03-01 00:00:00 UTC
    const std::uint64_t old = Fixtures::createRecordDatabase(path, 120, 0.25, now);
    // A packed timestamp equal to the value historyCutoff gives for now, as the cutoff test below
    // checks.
    const std::int64_t cutoff = 20230302000000000;
    {
        Database db(path);
        // Three events next to the cutoff: one equal to it, one a millisecond before, one a
        // millisecond after. Each has an attachment row, to check both the deletion boundary and
        // the attachment cleanup.
        db.exec("INSERT INTO EventRecord VALUES(1001,1,1,1,1,20230302000000000,1,1,'at',NULL,0,''),"
                "(1002,1,1,1,1,20230301235959999,1,1,'before',NULL,0,''),"
                "(1003,1,1,1,1,20230302000000001,1,1,'after',NULL,0,'');"
                "INSERT INTO AttachmentLinkTableRecord(eventId,attachmentName) VALUES(1001,'a'),(1002,'b'),(1003,'c')");
    }
    const std::string original = Fixtures::readFile(path);

    TestFramework framework;
    Migration::migrateHistoryRecords(framework, dir.path(), cutoff);

    EXPECT_EQ(Fixtures::readFile(path), original);
    Database db(path + ".new");
    EXPECT_EQ(db.columns("EventRecord"), eventColumns);
    // The fixture returns how many of its 120 events are older than the cutoff. Events 1001 and
    // 1003 are kept, hence the two extra.
    EXPECT_EQ(count(db, "EventRecord"), static_cast<std::int64_t>(120 - old + 2));
    EXPECT_EQ(count(db, "EventRecord", "id IN (1001,1003)"), 2);
    // The comparison is strict: an event at the cutoff stays, one a millisecond earlier goes.
    EXPECT_EQ(count(db, "EventRecord", "id=1002"), 0);
    // No attachment may point at a deleted event, so the deletion also removed orphaned links.
    EXPECT_EQ(count(db, "AttachmentLinkTableRecord", "eventId NOT IN (SELECT id FROM EventRecord)"), 0);
    EXPECT_EQ(count(db, "AttachmentLinkTableRecord", "eventId IN (1001,1003)"), 2);
    EXPECT_EQ(db.objects("index"), (Strings{"AeventIdIdx", "EpatientIdIdx", "EseriesGroupIdIdx", "EstudyIdIdx",
                                           "EtimestampIdx"}));
    // The trigger is recreated. The deletion below shows it removes an event's attachments and
    // nothing else.
    EXPECT_EQ(db.objects("trigger"), Strings{"AfterDeleteEvent"});

    db.exec("DELETE FROM EventRecord WHERE id=1001");
    EXPECT_EQ(count(db, "AttachmentLinkTableRecord", "eventId=1001"), 0);
    EXPECT_EQ(count(db, "AttachmentLinkTableRecord", "eventId=1003"), 1);
}

TEST(History, KeepsTheValuesOfTheKeptColumns)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "record/rm.db";
    // Builds the fixture as of the current time; the call below uses the default cutoff, which
    // historyCutoff derives from now.
    Fixtures::createRecordDatabase(path, 50, 0.0, Fixtures::unixMillisecondsNow());
    Rows before;
    {
        Database db(path);
        before = keptRows(db, "EventRecord", eventColumns);
    }
    TestFramework framework;
    Migration::migrateHistoryRecords(framework, dir.path());
    Database db(path + ".new");
    // Every kept column must keep its value and storage class across the table rebuild.
    EXPECT_EQ(keptRows(db, "EventRecord", eventColumns), before);
}

TEST(History, CutoffIs365DaysBeforeNow)
{
    // The cutoff is 365 days earlier with the time of day kept. Where the year before holds a leap
    // day, the result lands one calendar day later than the same date, as in the second and third
    // cases.
    EXPECT_EQ(Migration::historyCutoff({20210305080507123}), 20200305080507123);
    EXPECT_EQ(Migration::historyCutoff({20240301000000000}), 20230302000000000);
    EXPECT_EQ(Migration::historyCutoff({20210101000000000}), 20200102000000000);
    // Across a leap day near the end of the range, 365 days back lands on that leap day.
    EXPECT_EQ(Migration::historyCutoff({20250228235959999}), 20240229235959999);
    std::string script = Migration::historyScript(20200305080507123);
    // The script starts its transaction, deletes with a strict less-than on the given value, and
    // only then drops the trigger. Deleting before the drop means the old trigger still removes
    // the deleted events' attachments.
    EXPECT_EQ(script.find("BEGIN TRANSACTION;DELETE FROM EventRecord WHERE timestamp < 20200305080507123;"
                          "DROP TRIGGER IF EXISTS AfterDeleteEvent;"),
              0u);
}

TEST(Messages, DropsContactsAndOldColumnsAndDeletesDetailsWithTheMessage)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "message/message.db";
    // Twelve messages, each with one row in every detail table, as the counts of eleven after one
    // deletion show.
    Fixtures::createMessageDatabase(path, 12);
    Rows before;
    {
        Database db(path);
        before = keptRows(db, "Messages", messageColumns);
    }
    TestFramework framework;
    Migration::migrateMessages(framework, dir.path());

    Database db(path + ".new");
    EXPECT_EQ(db.columns("Messages"), messageColumns);
    EXPECT_EQ(keptRows(db, "Messages", messageColumns), before);
    EXPECT_EQ(db.objects("table"),
              (Strings{"Messages", "Replies", "Requests", "SenderMessageIds", "Texts"}));
    // OnDeleteMessageTrigger must be the only trigger; the deletion below shows what it removes.
    EXPECT_EQ(db.objects("trigger"), Strings{"OnDeleteMessageTrigger"});

    db.exec("DELETE FROM Messages WHERE MessageId=5");
    // Each of the four detail tables loses exactly the rows of message 5: eleven of twelve stay.
    for (const char* table : {"SenderMessageIds", "Texts", "Requests", "Replies"}) {
        EXPECT_EQ(count(db, table, "MessageId=5"), 0) << table;
        EXPECT_EQ(count(db, table), 11) << table;
    }
    // The neighbouring message and its preview are untouched by the deletion.
    EXPECT_EQ(db.text("SELECT count(*) FROM Messages WHERE Preview='PREVIEW OF MESSAGE 6'"), "1");

    TestSupport::TemporaryDirectory empty;
    TestFramework nothing;
    // Each step must skip a data directory that lacks its database, without throwing and without
    // registering a copy.
    Migration::migrateMessages(nothing, empty.path());
    Migration::migrateHistoryRecords(nothing, empty.path());
    Migration::migrateUsers(nothing, empty.path());
    Migration::migrateNotifications(nothing, empty.path());
    EXPECT_TRUE(nothing.filesToReplace().empty());
}

TEST(Users, LoseExactlyTheThreeContactMembers)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "conf/user.db";
    Fixtures::createUserDatabase(path, 4);
    Rows before;
    {
        Database db(path);
        // json_each lists only the top-level members of Details, one row per user and key, with
        // the value quoted so its type is compared too.
        before = db.rows("SELECT UserId, key, quote(value) FROM Users, json_each(Users.Details) ORDER BY 1, 2");
    }
    TestFramework framework;
    Migration::migrateUsers(framework, dir.path());

    Database db(path + ".new");
    const std::set<std::string> dropped{"contactId", "accessNoContact", "accessAnyContact"};
    Rows expected;
    // The expected result is the old listing minus the three contact members. Every other key and
    // value must stay exactly as before.
    for (auto& row : before)
        if (!dropped.count(row[1]))
            expected.push_back(row);
    // Guards against a fixture without those members, which would make the comparison prove
    // nothing.
    EXPECT_LT(expected.size(), before.size());
    EXPECT_EQ(db.rows("SELECT UserId, key, quote(value) FROM Users, json_each(Users.Details) ORDER BY 1, 2"), expected);
    // A contactId nested under settings is not a top-level member and survives.
    EXPECT_EQ(db.text("SELECT json_extract(Details,'$.settings.contactId') FROM Users WHERE UserId=2"), "7");
}

TEST(Notifications, RebuildsBothFilterTablesAndTheirTrigger)
{
    TestSupport::TemporaryDirectory dir;
    const std::string path = dir / "conf/notification.db";
    Fixtures::createNotificationDatabase(path, 6);
    // The columns the rebuilt filter tables keep, in table order.
    const Strings messageFilter{"NotificationRuleId", "DistantInstitutionId", "UserMessageType"};
    const Strings studyFilter{"NotificationRuleId", "DistantInstitutionId", "Modalities", "Description",
                              "Comment", "StudyEventType", "User"};
    Rows messagesBefore, studiesBefore;
    {
        Database db(path);
        messagesBefore = keptRows(db, "MessageFilters", messageFilter);
        studiesBefore = keptRows(db, "StudyFilters", studyFilter);
    }
    TestFramework framework;
    Migration::migrateNotifications(framework, dir.path());

    Database db(path + ".new");
    EXPECT_EQ(db.columns("MessageFilters"), messageFilter);
    EXPECT_EQ(db.columns("StudyFilters"), studyFilter);
    EXPECT_EQ(keptRows(db, "MessageFilters", messageFilter), messagesBefore);
    EXPECT_EQ(keptRows(db, "StudyFilters", studyFilter), studiesBefore);
    // Deleting a rule must remove its filters from both rebuilt tables through their trigger.
    db.exec("DELETE FROM NotificationRules WHERE NotificationRuleId=3");
    EXPECT_EQ(count(db, "MessageFilters", "NotificationRuleId=3") + count(db, "StudyFilters", "NotificationRuleId=3"), 0);
    // Ten filters stay in total, so the deletion touched only rule 3's.
    EXPECT_EQ(count(db, "MessageFilters") + count(db, "StudyFilters"), 10);
}

} // namespace

namespace {

// The working copy's settings, with which the fixed scripts alone make the reference result.
const char* const scriptSettings =
    "PRAGMA legacy_alter_table=ON;PRAGMA foreign_keys=OFF;PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;";

// The deleted-jobs conversion as its statements alone do it: the query, one UPDATE by key per
// converted row, the removal of localContact, COMMIT, VACUUM and ANALYZE.
void convertDeletedJobsAlone(const std::string& path)
{
    Database db(path);
    db.exec(std::string(scriptSettings) + "BEGIN EXCLUSIVE TRANSACTION;");
    // The column alias i used in WHERE is an SQLite extension. Only values containing a colon are
    // selected, matching what the step converts.
    const Rows old = db.rows("SELECT studyBundleUid, json_extract(details, '$.details.distantInstitution') i "
                             "FROM deletedJobs WHERE i LIKE '%:%'");
    for (const Strings& row : old) {
        Institution::Id id;
        // fromLegacyText and toText do the per-value conversion; the deleted-jobs test above shows
        // their results on sample texts.
        id.fromLegacyText(row[1]);
        // %Q quotes each value and doubles any quotes inside it. sqlite3_mprintf allocates the
        // string, so it is freed after exec.
        char* sql = sqlite3_mprintf("UPDATE deletedJobs SET details=json_replace(details, "
                                    "'$.details.distantInstitution', %Q) WHERE studyBundleUid=%Q",
                                    id.toText().c_str(), row[0].c_str());
        db.exec(sql);
        sqlite3_free(sql);
    }
    // localContact is removed from every row, converted or not. VACUUM cannot run inside a
    // transaction, so it comes after COMMIT, and ANALYZE then writes sqlite_stat1.
    db.exec("UPDATE deletedJobs SET details=json_remove(details, '$.details.localContact');COMMIT;VACUUM;ANALYZE;");
}

// Everything a database holds that its users see: sqlite_master and every row of every table,
// sqlite_stat1 included, each value with its type.
Rows content(const std::string& path)
{
    Database db(path);
    // rootpage is included, so objects must also be created in the same order and land on the same
    // pages, not just have the same SQL.
    Rows all = db.rows("SELECT type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY type, name");
    for (const Strings& table : db.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        std::string select;
        for (const std::string& column : db.columns(table[0]))
            select += (select.empty() ? "" : "||','||") + ("quote(\"" + column + "\")");
        // A marker row before each table's rows, so rows cannot shift from one table to the next
        // without the comparison noticing.
        all.push_back({"rows of", table[0]});
        for (Strings& row : db.rows("SELECT " + select + " FROM \"" + table[0] + "\" ORDER BY rowid"))
            all.push_back(std::move(row));
    }
    return all;
}

std::string journalModeBytes(const std::string& path)
{
    // Bytes 18 and 19 of an SQLite header are the write and read format versions: 1 for rollback
    // journal files, 2 for write-ahead log files.
    const std::string header = Fixtures::readFile(path).substr(18, 2);
    // std::to_string on a char prints its numeric value, giving strings like "1,1" or "2,2".
    return std::to_string(header[0]) + "," + std::to_string(header[1]);
}

struct IdentityCase {
    // Passed to the fixture as its optionalIndexes option.
    bool optionalIndexes;
    // Switches every database of the migrated directory to write-ahead logging; the reference
    // directory stays in rollback mode.
    bool writeAheadLog;
    // Indexes a user added to the events: on several columns, unique, partial, on an expression,
    // and one the copy of the events could be read from instead of the table.
    bool userEventIndexes;
    // The name of a schema of the zoo below, added to both data directories, or none.
    const char* zoo = nullptr;
};

// Schemas whose scripts must not be helped along, or only where the help changes nothing: each
// a database and what is added to it.
struct Zoo {
    // Used for the case lookup and in the generated test names.
    const char* name;
    // The database, relative to the data directory, that the SQL runs on.
    const char* database;
    // Run on both directories before migrating, so the migration and the reference start from the
    // same extra schema and data.
    const char* sql;
};
// Each entry sets up one case where the migration's extra help, such as temporary indexes, must be
// refused or leave no trace. The test above states what each one exercises.
const Zoo zoos[] = {
    {"TriggerNamingADiscardedIndex", "record/rm.db",
     "CREATE INDEX IF NOT EXISTS EtimestampIdx ON EventRecord(timestamp);"
     "CREATE TRIGGER ZooNamed AFTER DELETE ON EventRecord BEGIN DELETE FROM AttachmentLinkTableRecord WHERE eventId "
     "IN (SELECT id FROM EventRecord INDEXED BY EtimestampIdx WHERE timestamp = old.timestamp); END;"},
    {"WhenNamingADiscardedIndex", "record/rm.db",
     "CREATE INDEX IF NOT EXISTS EtimestampIdx ON EventRecord(timestamp);"
     "CREATE TRIGGER ZooWhen AFTER DELETE ON AttachmentLinkTableRecord WHEN EXISTS (SELECT 1 FROM EventRecord "
     "INDEXED BY EtimestampIdx WHERE timestamp = 0) BEGIN DELETE FROM PatientRecord WHERE id = -old.id; END;"},
    {"RaiseIgnoreInABeforeTrigger", "record/rm.db",
     "CREATE TABLE ZooQueue(id INTEGER PRIMARY KEY);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO ZooQueue SELECT i "
     "FROM n;"
     "CREATE TRIGGER ZooSkip BEFORE DELETE ON EventRecord BEGIN DELETE FROM ZooQueue WHERE id = (SELECT min(id) FROM "
     "ZooQueue); DELETE FROM ZooQueue WHERE id = CASE WHEN old.id % 3 = 0 THEN RAISE(IGNORE) ELSE -1 END; END;"},
    {"ChangesInATrigger", "record/rm.db",
     "CREATE TABLE ZooChanges(id INTEGER PRIMARY KEY);"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) INSERT INTO ZooChanges SELECT i "
     "FROM n;"
     "CREATE TRIGGER ZooCount AFTER DELETE ON EventRecord BEGIN DELETE FROM ZooChanges WHERE id = old.id * 8 + "
     "(changes() + total_changes()) % 8; END;"},
    {"EventAtTheLowestRowid", "record/rm.db",
     "INSERT INTO EventRecord VALUES(-9223372036854775808,1,1,1,1,20000101000000000,1,1,'lowest',NULL,NULL,NULL);"
     "INSERT INTO AttachmentLinkTableRecord(eventId,attachmentName) VALUES(-9223372036854775808,'lowest');"},
    {"WithoutRowidCoveringIndex", "conf/notification.db",
     "DROP TABLE MessageFilters;"
     "CREATE TABLE MessageFilters(DistantInstitutionId INTEGER,UserMessageType INTEGER,NotificationRuleId INTEGER,"
     "Sender TEXT,PRIMARY KEY(DistantInstitutionId,UserMessageType)) WITHOUT ROWID;"
     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) INSERT INTO MessageFilters "
     "SELECT i % 7, i, CASE WHEN i % 3 = 0 THEN NULL ELSE 1000 + i END, printf('%.200c', 'x') FROM n;"
     "CREATE INDEX ZooRuleIdx ON MessageFilters(NotificationRuleId);"},
};

// Returns the entry whose name matches, or nullptr for a null or unknown name; in that case no zoo
// SQL is added.
const Zoo* zooNamed(const char* name)
{
    for (const Zoo& zoo : zoos) {
        if (name && std::string(name) == zoo.name)
            return &zoo;
    }
    return nullptr;
}

// EcopyIdx holds every event column except id, so SQLite may read the table copy from it instead
// of from the table.
const char* const userEventIndexes =
    "CREATE INDEX EuserTypeIdx ON EventRecord(userId, type);"
    "CREATE UNIQUE INDEX EparamIdx ON EventRecord(paramInt, id);"
    "CREATE INDEX EtypeTimeIdx ON EventRecord(timestamp) WHERE type = 3;"
    "CREATE INDEX EparamTextIdx ON EventRecord(lower(paramString));"
    "CREATE INDEX EcopyIdx ON EventRecord(patientId, studyId, distantInstitutionId, userId, timestamp, type, "
    "paramInt, paramString, seriesGroupId);";

// Parameterised over IdentityCase; each instance builds its own temporary data directories.
class MigratedDatabases : public testing::TestWithParam<IdentityCase> {};

} // namespace

// The temporary indexes that keep the lookups of triggers and of the deleted-jobs conversion
// linear, the indexes dropped because the scripts discard them and the old events deleted
// ahead in batches leave nothing behind: each migrated database holds what its fixed script
// alone makes (sqlite_master, every row, sqlite_stat1), with and without the optional indexes,
// with indexes of the user's on the events, and a write-ahead-log database stays one.
// So do the schemas of the zoo, for which the help must be refused or change nothing: a trigger
// or WHEN clause naming an index the script discards, a BEFORE trigger that deletes and then
// skips its row with RAISE(IGNORE), a trigger reading changes() and total_changes(), an event
// at the lowest rowid, and a table without rowid whose index holds every column copied.
TEST_P(MigratedDatabases, HoldWhatTheFixedScriptsAloneMake)
{
    // Copied once, so each field is read from a stable local value.
    const IdentityCase param = GetParam();
    TestSupport::TemporaryDirectory dir;
    Fixtures::V12Options options;
    options.folders = 2;
    options.jobs = 40;
    options.events = 900;
    options.deletedJobs = 60;
    options.messages = 30;
    options.optionalIndexes = param.optionalIndexes;
    options.nowUnixMilliseconds = 1700000000000;
    // The same cutoff is used by the migration and by the reference script, so both delete the
    // same events.
    const std::int64_t cutoff = Fixtures::packedDateTime(options.nowUnixMilliseconds - 365LL * 86400000);
    const std::string migrated = dir / "migrated";
    const std::string alone = dir / "alone";
    Fixtures::createV12DataDirectory(migrated, options);
    Fixtures::createV12DataDirectory(alone, options);
    // Each database with the script that defines its reference. The empty script for deleted.db
    // selects convertDeletedJobsAlone instead.
    const std::vector<std::pair<std::string, std::string>> databases{
        {"study/jobs.db", Migration::jobsScript},
        {"study/f0001/job.db", Migration::jobsScript},
        {"study/deleted.db", ""},
        {"message/message.db", Migration::messagesScript},
        {"record/rm.db", Migration::historyScript(cutoff)},
        {"conf/user.db", Migration::usersScript},
        {"conf/notification.db", Migration::notificationsScript}};
    if (param.userEventIndexes) {
        Database(migrated + "/record/rm.db").exec(userEventIndexes);
        Database(alone + "/record/rm.db").exec(userEventIndexes);
    }
    {
        Database rm(migrated + "/record/rm.db");
        // There are no indexes exactly when neither optional nor user indexes were asked for. This
        // keeps the parameter from silently doing nothing.
        ASSERT_EQ(rm.objects("index").empty(), !param.optionalIndexes && !param.userEventIndexes);
        // More than 200 old events, so the deletion ahead in batches really has work to do.
        ASSERT_GT(count(rm, "EventRecord", "timestamp < " + std::to_string(cutoff)), 200);
    }
    if (const Zoo* zoo = zooNamed(param.zoo)) {
        Database(migrated + "/" + zoo->database).exec(zoo->sql);
        Database(alone + "/" + zoo->database).exec(zoo->sql);
    }
    if (param.writeAheadLog) {
        for (const auto& database : databases) {
            // Only the migrated side changes journal mode. content() does not read the header, so
            // the comparison still holds, and the header bytes are checked on their own.
            Database(migrated + "/" + database.first).exec("PRAGMA journal_mode=WAL;");
            ASSERT_EQ(journalModeBytes(migrated + "/" + database.first), "2,2");
        }
    }

    TestFramework framework;
    // All five steps run on the same framework double, in this order, on the migrated directory.
    Migration::migrateStudies(framework, migrated);
    Migration::migrateMessages(framework, migrated);
    Migration::migrateHistoryRecords(framework, migrated, cutoff);
    Migration::migrateUsers(framework, migrated);
    Migration::migrateNotifications(framework, migrated);

    for (const auto& [database, script] : databases) {
        const std::string reference = alone + "/" + database;
        if (script.empty())
            convertDeletedJobsAlone(reference);
        else
            Database(reference).exec(scriptSettings + script);
        EXPECT_EQ(content(migrated + "/" + database + ".new"), content(reference)) << database;
        // A write-ahead-log source must give a write-ahead-log copy, and every other source a
        // rollback copy.
        EXPECT_EQ(journalModeBytes(migrated + "/" + database + ".new"), param.writeAheadLog ? "2,2" : "1,1")
            << database;
        // No log file may remain beside the copy, so anything written in log mode has reached the
        // database file.
        EXPECT_FALSE(fs::exists(migrated + "/" + database + ".new-wal")) << database;
    }
}

// Five combinations. Write-ahead logging is tried only without any indexes, and user indexes both
// with and without the optional ones.
INSTANTIATE_TEST_SUITE_P(Indexes, MigratedDatabases,
                         testing::Values(IdentityCase{true, false, false}, IdentityCase{false, false, false},
                                         IdentityCase{false, true, false}, IdentityCase{true, false, true},
                                         IdentityCase{false, false, true}),
                         [](const testing::TestParamInfo<IdentityCase>& info) {
                             // Builds distinct names from the flags; for example {false, true,
                             // false} gives "WithoutOptionalIndexesInWalMode".
                             return std::string(info.param.optionalIndexes ? "WithOptionalIndexes"
                                                                           : "WithoutOptionalIndexes") +
                                    (info.param.writeAheadLog ? "InWalMode" : "") +
                                    (info.param.userEventIndexes ? "AndUserEventIndexes" : "");
                         });

namespace {

std::vector<IdentityCase> zooCases()
{
    // Each zoo schema runs twice: on the bare fixture, and with both optional and user indexes, in
    // rollback mode both times.
    std::vector<IdentityCase> cases;
    for (const Zoo& zoo : zoos) {
        // The bare run has neither optional nor user indexes.
        cases.push_back(IdentityCase{false, false, false, zoo.name});
        // The second run carries both kinds of index, so help built on indexes has every chance to
        // interfere.
        cases.push_back(IdentityCase{true, false, true, zoo.name});
    }
    return cases;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Zoo, MigratedDatabases, testing::ValuesIn(zooCases()),
                         [](const testing::TestParamInfo<IdentityCase>& info) {
                             // The zoo name plus "WithAllIndexes" or "WithoutOptionalIndexes";
                             // both runs of every schema get distinct names.
                             return std::string(info.param.zoo) +
                                    (info.param.optionalIndexes ? "WithAllIndexes" : "WithoutOptionalIndexes");
                         });

// The check before the first step, through a query that puts the record folder and the engine's
// temporary folder on file systems of their own: each file system must have room for every copy
// made there, the temporary one for the largest database once more, where a ".new" file of an
// earlier run that the copies overwrite counts as free, and a file system whose free space
// cannot be queried is not checked.
TEST(FreeSpace, EachFileSystemMustHoldEveryCopyMadeThere)
{
    TestSupport::TemporaryDirectory dir;
    Fixtures::V12Options options;
    options.folders = 2;
    options.events = 2000;
    options.messages = 300;
    Fixtures::createV12DataDirectory(dir.path(), options);
    const std::string temporary = dir / "tmp";
    fs::create_directories(temporary);
    // The history copy is the one counted against the record folder, and its size is also what the
    // temporary folder must hold. This relies on rm.db being the largest database.
    const std::uintmax_t history = fs::file_size(dir / "record/rm.db");
    std::uintmax_t others = 0;
    // Every file copied outside the record folder, including the configuration files when they
    // exist; all are counted against the same data file system.
    for (const char* file : {"study/jobs.db", "study/f0000/job.db", "study/f0001/job.db", "study/deleted.db",
                             "message/message.db", "conf/user.db", "conf/notification.db", "conf/sending.json",
                             "conf/storing.json", "conf/main.conf"}) {
        if (fs::exists(dir / file))
            others += fs::file_size(dir / file);
    }

    std::uintmax_t recordFree = 0;
    std::uintmax_t otherFree = 0;
    std::uintmax_t temporaryFree = 0;
    bool recordUnknown = false;
    // The temporary folder and the record folder each report their own free space; every other
    // path is on the shared data disk. With recordUnknown set, the record query throws instead of
    // answering.
    const Files::FreeSpaceQuery query = [&](const std::string& path) {
        if (path == temporary)
            return Files::FreeSpace{"temporary disk", temporaryFree};
        const bool record = path == dir / "record";
        if (record && recordUnknown)
            throw std::runtime_error("no answer");
        return Files::FreeSpace{record ? "record disk" : "data disk", record ? recordFree : otherFree};
    };
    // Returns the NotEnoughSpace message, or an empty string when the check passes. Any other
    // exception fails the test.
    const auto refusal = [&]() -> std::string {
        try {
            Migration::checkRoomForCopies(dir.path(), query, temporary);
        } catch (const Migration::Exceptions::NotEnoughSpace& e) {
            return e.what();
        }
        return "";
    };
    // The exact refusal text, with the folder, the bytes needed and the bytes free.
    const auto needs = [](const std::string& folder, std::uintmax_t needed, std::uintmax_t free) {
        return "Not enough free space in '" + folder + "': the migration needs at least " + std::to_string(needed) +
               " bytes there, " + std::to_string(free) + " bytes are free.";
    };

    recordFree = history;
    otherFree = others;
    temporaryFree = history;
    // Free space equal to the need passes, so the check is not strict.
    EXPECT_EQ(refusal(), "");

    recordFree = history - 1;
    // One byte short on the record disk is refused with the history size as the need.
    EXPECT_EQ(refusal(), needs(dir / "record", history, history - 1));

    recordFree = history;
    otherFree = others - 1;
    // The refusal names the study folder for the shared data disk, and its need is the sum of
    // every other copy.
    EXPECT_EQ(refusal(), needs(dir / "study", others, others - 1));
    // A refused check must not have started copying: no ".new" file exists anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();

    otherFree = others;
    temporaryFree = history - 1;
    // The temporary folder needs room for the largest database once more.
    EXPECT_EQ(refusal(), needs(temporary, history, history - 1));

    temporaryFree = history;
    recordFree = 1000;
    // A leftover copy of history minus 1000 bytes counts as free, since the new copy overwrites
    // it: 1000 + (history - 1000) equals history, which passes.
    Fixtures::writeFile(dir / "record/rm.db.new", std::string(history - 1000, 'x'));
    EXPECT_EQ(refusal(), "");
    recordFree = 999;
    // With 999 free, the same sum is history - 1, one byte short. The free space reported includes
    // the leftover.
    EXPECT_EQ(refusal(), needs(dir / "record", history, history - 1));
    recordUnknown = true;
    // When the free space cannot be queried, that file system is not checked and the check passes.
    EXPECT_EQ(refusal(), "");
}
