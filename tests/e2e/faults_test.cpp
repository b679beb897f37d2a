// The migrator run as a program while a directory stands where it writes a file, a database is
// locked or damaged: every such run has to report the failure, end with the failure exit code and
// leave each original file of the data directory as it was.
#include "e2e/faultchecks.hpp"

#include "fixtures/v12data.hpp"
#include "support/childprocess.hpp"
#include "support/filecontent.hpp"
#include "support/migratorsandbox.hpp"
#include "support/platform.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace FaultChecks;
namespace fs = std::filesystem;

// Each case builds fresh version-12 data, puts a non-empty directory where the migrator would
// write a file, and checks the failure output, the exit code and that every original file
// survives.
TEST(FaultObstacles, ADirectoryWhereAFileIsWrittenFailsTheMigrationCleanly)
{
    struct Case {
        std::string directory;  // made non-empty where the migrator writes a file
        bool swap;              // the failure comes in the final replacement
    };
    // Paths ending in ".new" are files a step writes, so the failure comes in that step; paths
    // ending in ".bak" are the backups the swap renames originals to, so the failure comes only in
    // the swap.
    const std::vector<Case> cases{
        {"study/jobs.db.new", false},         {"study/f0001/job.db.new", false},
        {"study/deleted.db.new", false},      {"conf/sending.json.new", false},
        {"conf/storing.json.new", false},     {"conf/main.conf.new", false},
        {"conf/notification.db.bak", true},   {"record/rm.db.bak", true},
        {"conf/main.conf.bak", true},
    };
    // Each case gets its own sandbox, so an obstacle or leftover of one case cannot affect the
    // next.
    for (const Case& c : cases) {
        TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
        Fixtures::createV12DataDirectory(sandbox.dataDirectory(), smallDirectory());
        const std::string obstacle = sandbox.data(c.directory);
        // The file inside keeps the directory non-empty, and the check after the run proves the
        // migrator did not delete it.
        TestSupport::writeFile(obstacle + "/keep.txt", "not to be deleted");
        // The obstacle's path is passed in the same way to the snapshot taken after the run, so
        // both snapshots are built alike before they are compared.
        const Snapshot before = originals(sandbox.dataDirectory(), c.directory + "/");

        const auto result = sandbox.run({"m"});
        if (c.swap) {
            // Drops the four characters of ".bak", so "…/conf/main.conf.bak" gives
            // "…/conf/main.conf", the file the swap tried to rename onto the obstacle.
            const std::string file = obstacle.substr(0, obstacle.size() - 4);
            EXPECT_EQ(result.exitCode, 255) << c.directory << "\n" << result.out;
            EXPECT_EQ(lastLine(result.out), "Error: Migration failed.") << c.directory << "\n" << result.out;
            EXPECT_NE(result.out.find("Error: Renaming the file '" + file + "' to '" + obstacle + "' failed. Details: "),
                      std::string::npos)
                << result.out;
            // A swap that failed on one backup must leave no backup among the leftovers.
            for (const std::string& leftover : sandbox.leftovers())
                EXPECT_FALSE(endsWith(leftover, ".bak")) << c.directory << ": " << leftover;
        } else {
            // For a step failure, the obstacle's full path is the text the output has to name.
            expectStepFailure(result, obstacle, c.directory);
        }
        EXPECT_EQ(TestSupport::readFile(obstacle + "/keep.txt"), "not to be deleted") << c.directory;
        // An empty joined difference means every original file has the same content as before the
        // run.
        EXPECT_EQ(joined(differences(before, originals(sandbox.dataDirectory(), c.directory + "/"))), "")
            << c.directory;
    }
}

// The test holds an exclusive transaction on the message database while the migrator runs, then
// releases it; the run must wait instead of failing, and must finish with all messages kept.
TEST(FaultLock, ADatabaseLockedForAWhileIsWaitedForAndMigrated)
{
    TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
    Fixtures::createV12DataDirectory(sandbox.dataDirectory(), smallDirectory());
    const std::string messages = sandbox.data("message/message.db");
    // Counted before the lock is taken, so the count after migration can be compared with it.
    const std::int64_t messageCount = Fixtures::Database(messages).integer("SELECT count(*) FROM Messages");

    auto holder = std::make_unique<Fixtures::Database>(messages);
    holder->exec("BEGIN EXCLUSIVE");
    TestSupport::RunningChild child(sandbox.program(), sandbox.options({"m"}));
    ASSERT_TRUE(child.waitForOutput("Migrating messages...", 60)) << "the message step did not start";
    // Gives the running step time to reach the held lock, so the run is really waiting when the
    // lock ends.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The lock ends as a stopping service's does: its connection closes, rolling the transaction
    // back and closing the file, which Windows would not let the swap rename while it is open.
    holder.reset();
    const TestSupport::ChildResult result = child.finish();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("Migration finished successfully."), std::string::npos) << result.out;
    EXPECT_EQ(Fixtures::Database(messages).integer("SELECT count(*) FROM Messages"), messageCount);
    // Twelve columns is the message table's shape after migration; the count check alone would
    // also pass on an unmigrated database.
    EXPECT_EQ(Fixtures::Database(messages).columns("Messages").size(), 12u);
}

// Same seed, same bytes: every damaged case is repeatable from run to run. Each char holds a value
// drawn uniformly from 0 to 255.
std::string randomBytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(generator));
    return bytes;
}

// Switches the database to a write-ahead log and leaves a change in the log when the connection
// closes, as a service stopped before a checkpoint does.
void leaveWriteAheadLog(const std::string& path, const std::string& change = "UPDATE Messages SET rowid = rowid")
{
    Fixtures::Database db(path);
    db.exec("PRAGMA journal_mode=WAL");
    int persist = 1;
    // Keeps the "-wal" file on disk after the connection closes instead of deleting it.
    ASSERT_EQ(sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist), SQLITE_OK);
    // Stops the checkpoint that closing the last connection would otherwise run, which would move
    // the change into the database file.
    ASSERT_EQ(sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    // Automatic checkpoints are switched off first, so the change stays in the log. "rowid =
    // rowid" rewrites rows without altering any value.
    db.exec("PRAGMA wal_autocheckpoint=0; " + change);
}

// The reason is the text the failure output must contain, mostly the damaged file's path written
// with the platform's separators.
TEST(FaultDamage, ADamagedDatabaseFailsTheMigrationCleanly)
{
    struct Case {
        std::string name;
        std::function<void(const std::string& data)> damage;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"random bytes as conf/user.db",
         [](const std::string& data) { TestSupport::writeFile(data + "/conf/user.db", randomBytes(8192, 7)); },
         "file is not a database"},
        {"conf/user.db with its header overwritten",
         [](const std::string& data) {
             std::string bytes = TestSupport::readFile(data + "/conf/user.db");
             const std::string noise = randomBytes(100, 9);
             // The first 100 bytes of an SQLite file are its header, so the replacement destroys
             // exactly the header and keeps the pages behind it.
             bytes.replace(0, noise.size(), noise);
             TestSupport::writeFile(data + "/conf/user.db", bytes);
         },
         TestSupport::nativeSeparators("conf/user.db")},
        {"study/jobs.db without its jobs table",
         [](const std::string& data) { Fixtures::Database(data + "/study/jobs.db").exec("DROP TABLE jobs"); },
         "jobs"},
        {"study/deleted.db without its deletedJobs table",
         [](const std::string& data) { Fixtures::Database(data + "/study/deleted.db").exec("DROP TABLE deletedJobs"); },
         TestSupport::nativeSeparators("study/deleted.db")},
        {"record/rm.db cut to half its length",
         [](const std::string& data) {
             const std::string path = data + "/record/rm.db";
             // Halving the size cuts the file in the middle of its pages.
             fs::resize_file(path, fs::file_size(path) / 2);
         },
         TestSupport::nativeSeparators("record/rm.db")},
        {"an empty conf/notification.db",
         [](const std::string& data) { TestSupport::writeFile(data + "/conf/notification.db", ""); },
         TestSupport::nativeSeparators("conf/notification.db")},
        {"a journal left beside record/rm.db by an interrupted write",
         [](const std::string& data) { TestSupport::writeFile(data + "/record/rm.db-journal", randomBytes(1024, 3)); },
         TestSupport::nativeSeparators("record/rm.db-journal")},
        {"changes of message/message.db not yet checkpointed from its write-ahead log",
         [](const std::string& data) { leaveWriteAheadLog(data + "/message/message.db"); }, TestSupport::nativeSeparators("message/message.db-wal")},
    };
    for (const Case& c : cases) {
        TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
        Fixtures::createV12DataDirectory(sandbox.dataDirectory(), smallDirectory());
        c.damage(sandbox.dataDirectory());
        // Taken after the damage, so the damaged files themselves must also come out of the run
        // unchanged.
        const Snapshot before = originals(sandbox.dataDirectory());

        const auto result = sandbox.run({"m"});
        expectStepFailure(result, c.reason, c.name);
        EXPECT_EQ(joined(differences(before, originals(sandbox.dataDirectory()))), "") << c.name;
    }
}

// The last database step's write-ahead log holds changes: the run is refused before its first
// step, with nothing written.
TEST(FaultDamage, UnfinishedChangesInTheLastDatabaseAreRefusedBeforeTheFirstStep)
{
    TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
    Fixtures::createV12DataDirectory(sandbox.dataDirectory(), smallDirectory());
    // Here the unfinished change sits in the notification database, which the last database step
    // migrates, instead of the message database.
    leaveWriteAheadLog(sandbox.data("conf/notification.db"), "UPDATE NotificationRules SET rowid = rowid");
    const Snapshot before = originals(sandbox.dataDirectory());

    const auto result = sandbox.run({"m"});
    EXPECT_EQ(result.exitCode, 255) << result.out;
    EXPECT_NE(result.out.find(TestSupport::nativeSeparators("conf/notification.db-wal")), std::string::npos)
        << result.out;
    // No "Migrating " line at all means the refusal came before the first step began.
    EXPECT_EQ(result.out.find("Migrating "), std::string::npos) << result.out;
    EXPECT_EQ(joined(differences(before, originals(sandbox.dataDirectory()))), "");
    // Together with the snapshot check this proves nothing was written, not even a temporary
    // ".new" file.
    for (const auto& entry : fs::recursive_directory_iterator(sandbox.dataDirectory()))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

} // namespace
