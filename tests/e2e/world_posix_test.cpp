// The swap against the world: an interrupt before or during the swap, a commit or an undo that
// fails, a lock that cannot be taken, data changed under a record, control bytes in names and
// the owner of the files. Each run is steered by strace: a signal or an error injected at a
// chosen system call of the migrator program.
#include "e2e/directorystate.hpp"
#include "e2e/faultchecks.hpp"
#include "e2e/tracedmigration.hpp"

#include "fixtures/v12data.hpp"
#include "support/filecontent.hpp"
#include "support/migratorsandbox.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using E2e::SystemCall;
using FaultChecks::lastLine;
using FaultChecks::originals;
using TestSupport::MigratorSandbox;

const char* const record = "migration.journal";
const std::string heldInterrupt = "Warning: The migration was interrupted after it had begun to replace the files; it "
                                  "was completed first. The data is migrated to data version 13.";

bool hasRecord(const MigratorSandbox& sandbox) {
    return fs::exists(fs::symlink_status(sandbox.dataDirectory() + "/" + record));
}

// "migrator m" on the sandbox under strace with injections ("inject=rename:signal=INT:when=3"),
// each for another system call.
TestSupport::ChildResult runInjected(const MigratorSandbox& sandbox, const std::vector<std::string>& injections) {
    TestSupport::ChildOptions options;
    options.arguments = {"-qq", "-o", "/dev/null"};
    for (const std::string& injection : injections)
        options.arguments.insert(options.arguments.end(), {"-e", injection});
    options.arguments.insert(options.arguments.end(), {"--", sandbox.program(), "m"});
    return TestSupport::runChild(E2e::straceProgram, E2e::tracedOptions(sandbox, options));
}

// The injection of what ("signal=INT", "error=EACCES") at the call of the index, and at the
// following calls of its name up to count of them.
std::string inject(const std::vector<SystemCall>& calls, std::size_t index, const std::string& what, int count = 1) {
    const int when = E2e::ordinalOf(calls, index);
    return "inject=" + calls[index].name + ":" + what + ":when=" + std::to_string(when) +
           (count > 1 ? ".." + std::to_string(when + count - 1) : std::string());
}

class World : public E2e::TracedMigration<World> {
public:
    static constexpr const char* traced = "rename,renameat,renameat2,unlink,unlinkat,fsync,syncfs,flock,pwrite64";

protected:
    static std::size_t find(std::size_t from, const std::function<bool(const SystemCall&)>& test) {
        while (from < calls().size() && !test(calls()[from]))
            ++from;
        EXPECT_LT(from, calls().size());
        return from;
    }
    static bool renamesRecord(const SystemCall& call) {
        return call.name.compare(0, 6, "rename") == 0 && call.line.find(record) != std::string::npos;
    }
    // The rename that puts the first record in place, and the one of the committed record.
    static std::size_t firstRecord() { return find(0, renamesRecord); }
    static std::size_t commit() { return find(firstRecord() + 1, renamesRecord); }
    static std::size_t firstDeletionAfterCommit() {
        return find(commit(), [](const SystemCall& call) { return call.name.compare(0, 6, "unlink") == 0; });
    }

    // The rename that comes count renames after the call of the index.
    static std::size_t renameAfter(std::size_t index, int count) {
        while (count-- > 0)
            index = find(index + 1, [](const SystemCall& call) { return call.name.compare(0, 6, "rename") == 0; });
        return index;
    }

    static std::unique_ptr<MigratorSandbox> killedAt(std::size_t index) {
        auto sandbox = freshCopy();
        EXPECT_EQ(E2e::killedExitCode, runInjected(*sandbox, {inject(calls(), index, "signal=KILL")}).exitCode)
            << calls()[index].line;
        return sandbox;
    }
};

TEST_F(World, AnInterruptBeforeTheSwapStopsTheRunAndChangesNothing) {
    // The last call before the record is written: the flush of the new files (one syncfs where
    // the file system is flushed as a whole, else an fsync of each).
    const auto flushesNewFiles = [](const SystemCall& call) {
        return call.name == "syncfs" || (call.name == "fsync" && call.line.find(".new>") != std::string::npos &&
                                          call.line.find("migration.journal") == std::string::npos);
    };
    std::size_t lastFlush = 0;
    for (std::size_t index = 0; index < firstRecord(); ++index) {
        if (flushesNewFiles(calls()[index]))
            lastFlush = index;
    }
    // Before the steps, in the middle of the databases' writes, and at the flushes of new files.
    std::vector<std::size_t> writes;
    for (std::size_t index = 0; index < firstRecord(); ++index) {
        if (calls()[index].name == "pwrite64")
            writes.push_back(index);
    }
    ASSERT_FALSE(writes.empty());
    for (const auto& [call, signal] : std::vector<std::pair<std::size_t, std::string>>{
             {find(0, [](const SystemCall& c) { return c.name == "flock"; }), "INT"},
             {writes[writes.size() / 2], "INT"},
             {find(0, flushesNewFiles), "TERM"},
             {lastFlush, "HUP"}}) {
        SCOPED_TRACE(calls()[call].line + " SIG" + signal);
        const auto sandbox = freshCopy();
        const auto before = originals(sandbox->dataDirectory());
        const TestSupport::ChildResult run = runInjected(*sandbox, {inject(calls(), call, "signal=" + signal)});
        EXPECT_EQ(255, run.exitCode);
        EXPECT_EQ("Error: Migration failed: The migration was interrupted before any file of the service was "
                  "replaced; nothing was changed",
                  lastLine(run.out))
            << run.out;
        EXPECT_EQ(before, originals(sandbox->dataDirectory()));
        EXPECT_FALSE(hasRecord(*sandbox));
    }
}

TEST_F(World, AnInterruptDuringTheSwapIsHeldUntilTheMigrationIsComplete) {
    const std::size_t first = firstRecord();
    const std::vector<std::size_t> points = {first, renameAfter(first, 1), renameAfter(first, 2),
                                             (first + commit()) / 2, commit(), firstDeletionAfterCommit()};
    const char* const signals[] = {"INT", "TERM", "HUP"};
    for (std::size_t index = 0; index < points.size(); ++index) {
        const std::string point = calls()[points[index]].line + " SIG" + signals[index % 3];
        const auto sandbox = freshCopy();
        const TestSupport::ChildResult run =
            runInjected(*sandbox, {inject(calls(), points[index], std::string("signal=") + signals[index % 3])});
        EXPECT_EQ(0, run.exitCode) << point << "\n" << run.out;
        EXPECT_EQ(heldInterrupt, lastLine(run.out)) << point << "\n" << run.out;
        EXPECT_EQ("", E2e::differences(*expected_, E2e::stateOf(sandbox->dataDirectory()))) << point;
    }
}

TEST_F(World, AFailedCommitIsUndoneAndAFailedUndoIsFinishedByTheNextRun) {
    // The committed record's rename fails, or it succeeds and the sync of its folder fails.
    const std::size_t syncAfterCommit = find(commit(), [](const SystemCall& call) { return call.name == "fsync"; });
    for (const std::string& failure :
         {inject(calls(), commit(), "error=EACCES"), inject(calls(), syncAfterCommit, "error=EIO")}) {
        SCOPED_TRACE(failure);
        const auto sandbox = freshCopy();
        const auto before = originals(sandbox->dataDirectory());
        const TestSupport::ChildResult run = runInjected(*sandbox, {failure});
        EXPECT_EQ(255, run.exitCode);
        EXPECT_EQ("Error: Migration failed.", lastLine(run.out)) << run.out;
        EXPECT_EQ(before, originals(sandbox->dataDirectory()));
        EXPECT_FALSE(hasRecord(*sandbox));
    }
    // The commit fails, and so do the record's return to Swapping and the first rename of the undo.
    const auto sandbox = freshCopy();
    const TestSupport::ChildResult run = runInjected(*sandbox, {inject(calls(), commit(), "error=EACCES", 3)});
    EXPECT_EQ(255, run.exitCode);
    EXPECT_TRUE(E2e::startsWith(lastLine(run.out), "Error: Migration failed. Some files are still migrated"))
        << run.out;
    EXPECT_TRUE(hasRecord(*sandbox));
    expectEndAsUninterrupted(*sandbox, "after a failed undo");

    // The sync after the commit fails, and the run is killed at a rename of what follows.
    const int commitOrdinal = E2e::ordinalOf(calls(), commit());
    for (const int later : {1, 2, 3, 10}) {
        const auto killed = freshCopy();
        const std::string point = "killed at the " + std::to_string(later) + ". rename after the commit";
        const TestSupport::ChildResult run =
            runInjected(*killed, {inject(calls(), syncAfterCommit, "error=EIO"),
                                  "inject=" + calls()[commit()].name + ":signal=KILL:when=" +
                                      std::to_string(commitOrdinal + later)});
        EXPECT_EQ(E2e::killedExitCode, run.exitCode) << point << "\n" << run.out;
        expectEndAsUninterrupted(*killed, point);
    }
}

TEST_F(World, ALockThatCannotBeTakenRefusesTheRun) {
    const auto sandbox = freshCopy();
    const auto before = originals(sandbox->dataDirectory());
    const TestSupport::ChildResult run = runInjected(*sandbox, {"inject=flock:error=ENOLCK"});
    EXPECT_EQ(255, run.exitCode);
    EXPECT_EQ("Error: Migration failed: The data directory '" + sandbox->dataDirectory() +
                  "' cannot be locked against another migration, so the migration does not start: its file system "
                  "refuses the lock: No locks available",
              lastLine(run.out));
    EXPECT_EQ(before, originals(sandbox->dataDirectory()));
}

TEST_F(World, ARecordWhoseFilesAreNoLongerItsOwnIsRefusedAndNothingDeleted) {
    const std::string changed = "changed since that migration";
    {
        // Killed after the commit; the version-12 backup is copied back over the directory.
        const auto sandbox = killedAt(firstDeletionAfterCommit());
        fs::copy(*source_ / "data", sandbox->dataDirectory(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        const auto before = originals(sandbox->dataDirectory());
        const TestSupport::ChildResult run = sandbox->run({"m"});
        EXPECT_EQ(255, run.exitCode);
        EXPECT_NE(std::string::npos, run.out.find("which is not the file the finished migration put in place")) << run.out;
        EXPECT_NE(std::string::npos, lastLine(run.out).find(changed)) << run.out;
        EXPECT_EQ(before, originals(sandbox->dataDirectory()));
    }
    // Killed before the commit; a file the swap put in place is changed.
    const auto sandbox = killedAt(commit());
    const std::string text = TestSupport::readFile(sandbox->dataDirectory() + "/" + record);
    const std::string::size_type line = text.find("\nreplace ");
    ASSERT_NE(std::string::npos, line);
    const std::string entry = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    const std::string swapped = sandbox->data(entry.substr(entry.find(' ', entry.find(' ', 8) + 1) + 1));
    TestSupport::writeFile(swapped, TestSupport::readFile(swapped) + "changed");
    const auto before = originals(sandbox->dataDirectory());
    const TestSupport::ChildResult run = sandbox->run({"m"});
    EXPECT_EQ(255, run.exitCode);
    EXPECT_NE(std::string::npos, run.out.find("'" + swapped + "', which is neither the file the migration replaced"))
        << run.out;
    EXPECT_EQ(before, originals(sandbox->dataDirectory()));
}

TEST_F(World, ABackupWithAnotherTimeAndNamesWithControlBytesEndTheMigration) {
    // Killed when the first new file is to take its name, its backup made; the backup's time
    // changes after.
    const std::size_t secondRename = find(firstRecord() + 1, [](const SystemCall& call) {
        return call.name.compare(0, 6, "rename") == 0 && call.line.find(".new\"") != std::string::npos;
    });
    const auto sandbox = killedAt(secondRename);
    const std::string line = calls()[secondRename].line;
    // renameat(4</.../data/study>, "jobs.db.new", ...): the folder, then the name.
    const std::string::size_type folder = line.find('<') + 1;
    const std::string::size_type open = line.find('"') + 1;
    const std::string newFile = line.substr(folder, line.find('>') - folder) + "/" +
                                line.substr(open, line.find('"', open) - open);
    const std::string relative = newFile.substr(newFile.find("/data/") + 6);
    const std::string file = sandbox->data(relative.substr(0, relative.size() - 4));
    ASSERT_FALSE(fs::exists(file)) << line;
    fs::last_write_time(file + ".bak", fs::last_write_time(file + ".bak") + std::chrono::hours(1));
    expectEndAsUninterrupted(*sandbox, line);

    const auto named = freshCopy();
    fs::rename(named->data("study/f0000"), named->data("study/tab\tline\nend\x01"));
    const TestSupport::ChildResult run = named->run({"m"});
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_TRUE(fs::exists(named->data("study/tab\tline\nend\x01/job.db")));
    EXPECT_TRUE(named->leftovers().empty());
    EXPECT_FALSE(hasRecord(*named));
}

TEST_F(World, EachSwappedFileKeepsTheOwnerOfTheFileItReplaces) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another owner";
    const auto sandbox = freshCopy();
    const uid_t service = 4321;
    for (const std::string& file : TestSupport::listFiles(sandbox->dataDirectory()))
        ASSERT_EQ(0, ::lchown(sandbox->data(file).c_str(), service, service + 1));
    ASSERT_EQ(0, ::chmod(sandbox->data("conf/main.conf").c_str(), 0640));
    const TestSupport::ChildResult run = sandbox->run({"m"});
    ASSERT_EQ(0, run.exitCode) << run.out;
    for (const std::string& file : TestSupport::listFiles(sandbox->dataDirectory())) {
        if (E2e::startsWith(file, "log/"))
            continue;
        struct stat status {};
        ASSERT_EQ(0, ::lstat(sandbox->data(file).c_str(), &status)) << file;
        EXPECT_EQ(service, status.st_uid) << file;
        EXPECT_EQ(service + 1, status.st_gid) << file;
    }
    struct stat conf {};
    ASSERT_EQ(0, ::stat(sandbox->data("conf/main.conf").c_str(), &conf));
    EXPECT_EQ(0640u, conf.st_mode & 07777);
}

} // namespace
