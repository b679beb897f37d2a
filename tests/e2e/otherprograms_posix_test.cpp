// Another program at work in the data directory while the migrator runs: a service still
// writing, links put where the run writes, a folder that cannot be listed. The run never reports
// success over changed sources, never writes or deletes through a link it did not choose, and
// refuses before any step what it cannot migrate without following one.
#include "fixtures/v12data.hpp"
#include "support/childprocess.hpp"
#include "support/filecontent.hpp"
#include "support/migratorsandbox.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using TestSupport::MigratorSandbox;
using TestSupport::readFile;
using TestSupport::writeFile;

constexpr int hangGuardSeconds = 120;

std::unique_ptr<MigratorSandbox> smallV12() {
    auto sandbox = std::make_unique<MigratorSandbox>(QELT_MIGRATOR_PATH);
    Fixtures::createV12DataDirectory(sandbox->dataDirectory(), Fixtures::smallV12Options());
    return sandbox;
}

void execute(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
}

void execute(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    try {
        execute(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

// Nothing was swapped: the configuration still says version 12 and no backup exists.
void expectNothingSwapped(const MigratorSandbox& sandbox) {
    EXPECT_NE(std::string::npos, readFile(sandbox.data("conf/main.conf")).find("version = 12"));
    for (const std::string& leftover : sandbox.leftovers())
        EXPECT_EQ(std::string::npos, leftover.find(".bak")) << leftover;
    EXPECT_FALSE(fs::exists(fs::symlink_status(sandbox.data("migration.journal"))));
}

// The service writes into a file that a step has read while the run waits for the lock of the
// message database, which the test holds: the run fails naming the file, before the swap.
TEST(OtherPrograms, ASourceChangedDuringTheRunFailsItBeforeTheSwap) {
    const std::vector<std::pair<std::string, std::function<void(const MigratorSandbox&)>>> writers = {
        {"study/jobs.db", [](const MigratorSandbox& s) {
             execute(s.data("study/jobs.db"), "CREATE TABLE written(x);INSERT INTO written VALUES(1);");
         }},
        {"conf/main.conf", [](const MigratorSandbox& s) {
             writeFile(s.data("conf/main.conf"), readFile(s.data("conf/main.conf")) + "\n");
         }},
    };
    for (const auto& [file, write] : writers) {
        SCOPED_TRACE(file);
        const auto sandbox = smallV12();
        sqlite3* holder = nullptr;
        ASSERT_EQ(SQLITE_OK, sqlite3_open(sandbox->data("message/message.db").c_str(), &holder));
        execute(holder, "BEGIN EXCLUSIVE;");
        TestSupport::RunningChild child(sandbox->program(), sandbox->options({"m"}));
        const bool waiting = child.waitForOutput("Migrating messages...", hangGuardSeconds);
        write(*sandbox);
        execute(holder, "ROLLBACK;");
        sqlite3_close(holder);
        ASSERT_TRUE(waiting);
        const TestSupport::ChildResult run = child.finish();
        EXPECT_EQ(255, run.exitCode);
        EXPECT_NE(std::string::npos,
                  run.out.find("Error: Migration failed: The file '" + sandbox->data(file) +
                               "' was changed by another program during the migration. Stop the service and run "
                               "the migration again.\n"))
            << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Replacing the file")) << run.out;
        expectNothingSwapped(*sandbox);
    }
}

// A link at a folder the run writes into refuses the run before any step and names the link;
// nothing is written, behind the link least of all.
TEST(OtherPrograms, ALinkAtAFolderTheRunWritesIntoIsRefusedBeforeAnyStep) {
    const std::vector<std::string> folders = {"study", "study/f0000", "conf", "record"};
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const auto sandbox = smallV12();
        const std::string outside = sandbox->root() + "/outside";
        fs::rename(sandbox->data(folder), outside);
        fs::create_directory_symlink(outside, sandbox->data(folder));
        const TestSupport::ChildResult run = sandbox->run({"m"});
        EXPECT_EQ(255, run.exitCode);
        EXPECT_NE(std::string::npos, run.out.find("Error: Migration failed: The folder '" + sandbox->data(folder) +
                                                  "' is a link or a junction."))
            << run.out;
        EXPECT_EQ(std::string::npos, run.out.find("Migrating")) << run.out;
        EXPECT_TRUE(sandbox->leftovers().empty());
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            EXPECT_NE(".new", entry.path().extension()) << entry.path();
    }
}

// Stale ".new" names that are links to files outside: each is removed and the new file made in
// its place; what the links pointed to is never written.
TEST(OtherPrograms, ANewFileIsNeverWrittenThroughALink) {
    const auto sandbox = smallV12();
    const std::vector<std::string> files = {"conf/sending.json", "conf/main.conf", "conf/user.db", "migration.journal"};
    for (const std::string& file : files) {
        const std::string target = sandbox->root() + "/outside-" + fs::path(file).filename().string();
        writeFile(target, "outside");
        fs::create_symlink(target, sandbox->data(file + ".new"));
    }
    const TestSupport::ChildResult run = sandbox->run({"m"});
    ASSERT_EQ(0, run.exitCode) << run.out;
    for (const std::string& file : files) {
        EXPECT_EQ("outside", readFile(sandbox->root() + "/outside-" + fs::path(file).filename().string())) << file;
        if (file != "migration.journal") {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sandbox->data(file)))) << file;
        }
    }
}

// Gives the tree to the user, as far as this process may.
void giveTo(const std::string& tree, uid_t user) {
    if (!fs::exists(tree))
        return;
    ::lchown(tree.c_str(), user, user);
    for (const auto& entry : fs::recursive_directory_iterator(tree))
        ::lchown(entry.path().c_str(), user, user);
}

// A subfolder of the session folder that cannot be listed keeps what it holds, with a warning
// that names it. Listing is a right, so the program runs as an ordinary user (nobody, when the
// test runs as the super-user).
TEST(OtherPrograms, AnUnlistableSessionFolderIsNamedInAWarning) {
    const auto sandbox = smallV12();
    const std::string hidden = sandbox->data("study/session/hidden");
    writeFile(hidden + "/upload.part", "live");
    TestSupport::ChildOptions options = sandbox->options({"m"});
    std::string program = sandbox->program();
    if (::geteuid() == 0) {
        const uid_t nobody = 65534;
        giveTo(sandbox->root(), nobody);
        giveTo(sandbox->allUsersFolder(), nobody);
        options.arguments.insert(options.arguments.begin(),
                                 {"--reuid=65534", "--regid=65534", "--clear-groups", program});
        program = "/usr/bin/setpriv";
    }
    fs::permissions(hidden, fs::perms::none);
    const TestSupport::ChildResult run = TestSupport::runChild(program, options);
    fs::permissions(hidden, fs::perms::owner_all);
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("Warning: The folder '" + hidden + "' cannot be listed; what it holds is kept.\n"))
        << run.out;
    EXPECT_EQ("live", readFile(hidden + "/upload.part"));
}

} // namespace
