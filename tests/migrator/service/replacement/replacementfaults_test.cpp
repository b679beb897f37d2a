// The swap of migrated files when the system's own calls fail: renames and flushes (fsync, or
// syncfs where the file system is flushed as a whole) made to fail through the POSIX system call
// wrappers.

#include "migrator/service/framework/framework.hpp"

#include "migrator/service/replacement/replacementtest.hpp"
#include "support/faultinjection.hpp"

#include <gtest/gtest.h>

namespace {

namespace SystemCallFaults = TestSupport::SystemCallFaults;
using ReplacementTesting::Replacing;
using TestSupport::exists;
using TestSupport::readFile;

// Fixture whose injected system-call faults are cleared after every test, so a fault never reaches
// a later test.
class ReplacementFaults : public ReplacementTesting::Fixture {
protected:
    void TearDown() override {
        SystemCallFaults::reset();
    }
};

// main.conf is listed first, yet its replacement must be reverted before a.db's. Reverse list
// order alone would revert it last.
TEST_F(ReplacementFaults, ConfigurationFileIsRevertedFirst) {
    Replacing failing(path("conf2/main.conf"));
    prepare(failing, {"conf2/main.conf", "a.db"});
    // The flush between the renames to F.bak and those of F.new passes; the one after the swaps
    // fails.
    SystemCallFaults::failFsyncAfterRename(SystemCallFaults::Fsync::Folders, path("conf2/main.conf.new"));
    EXPECT_FALSE(failing.replaceFiles());
    const std::string text = failing.console.str();
    // The folder flush failure must be reported before the reverts.
    const std::string::size_type flushFailure = text.find("Error: Flushing the folder '");
    ASSERT_NE(std::string::npos, flushFailure) << text;
    EXPECT_EQ("Reverting a replacement of the file '" + path("conf2/main.conf") + "'.\n" +
                  "Reverting a replacement of the file '" + path("a.db") + "'.\n",
              text.substr(text.find("Reverting")));
    expectUntouched("conf2/main.conf");
    expectUntouched("a.db");
}

// Failing only c.db.new's rename leaves c.db already moved to c.db.bak. Its backup must go back
// before b.db and a.db are reverted.
TEST_F(ReplacementFaults, FailedSecondRenameOfThirdFilePutsItsBackupBackFirst) {
    Replacing framework;
    prepare(framework, {"a.db", "b.db", "c.db"});
    SystemCallFaults::failRename(path("c.db.new"));
    EXPECT_FALSE(framework.replaceFiles());

    const std::string text = framework.console.str();
    const std::string failure = "Error: Renaming the file '" + path("c.db.new") + "' to '" + path("c.db") +
                                "' failed. Details: ";
    const std::string::size_type at = text.find(failure);
    ASSERT_NE(std::string::npos, at) << text;
    // The single rename failure is the only error; nothing after it may fail.
    EXPECT_EQ(std::string::npos, text.find("Error:", at + 1)) << text;
    EXPECT_LT(text.find("Replacing the file '" + path("c.db") + "'."), at);
    const std::string suffix = "Reverting a replacement of the file '" + path("b.db") + "'.\n" +
                               "Reverting a replacement of the file '" + path("a.db") + "'.\n";
    EXPECT_EQ(suffix, text.substr(text.size() - suffix.size()));
    for (const std::string name : {"a.db", "b.db", "c.db"}) {
        expectUntouched(name);
        EXPECT_FALSE(exists(path(name) + ".bak"));
    }
}

// A revert that fails leaves that file migrated beside its backup, and the remaining files are
// still reverted.
TEST_F(ReplacementFaults, FailedRevertLeavesThatFileMigratedAndGoesOn) {
    Replacing framework;
    prepare(framework, {"a.db", "b.db", "c.db"});
    // Every file is swapped, the flush after the swaps fails, and b.db cannot be moved back.
    SystemCallFaults::failFsyncAfterRename(SystemCallFaults::Fsync::Folders, path("c.db.new"));
    SystemCallFaults::failRename(path("b.db"), path("b.db.new"));
    EXPECT_FALSE(framework.replaceFiles());
    EXPECT_EQ("new b.db", readFile(path("b.db")));
    EXPECT_EQ("old b.db", readFile(path("b.db.bak")));
    expectUntouched("a.db");
    expectUntouched("c.db");
    const std::string text = framework.console.str();
    EXPECT_NE(std::string::npos, text.find("Error: Renaming the file '" + path("b.db") + "' to '" + path("b.db.new")))
        << text;
    // a.db, the first file, is reverted last.
    EXPECT_EQ("Reverting a replacement of the file '" + path("a.db") + "'.\n",
              text.substr(text.size() - ("Reverting a replacement of the file '" + path("a.db") + "'.\n").size()));
}

// With every flush failing, the first flush of a.db.new fails before any rename.
TEST_F(ReplacementFaults, FlushFailureBeforeTheSwapsChangesNothing) {
    Replacing framework;
    prepare(framework, {"a.db", "b.db"});
    SystemCallFaults::failFsync(SystemCallFaults::Fsync::Everything);
    EXPECT_FALSE(framework.replaceFiles());
    // Position 0: this error is the first console text, printed before any "Replacing" line.
    EXPECT_EQ(0u, framework.console.str().find("Error: Flushing the file '" + path("a.db.new") + "' to disk failed."))
        << framework.console.str();
    EXPECT_EQ(std::string::npos, framework.console.str().find("Replacing"));
    expectUntouched("a.db");
    expectUntouched("b.db");
}

} // namespace
