// The migrator run as a program with its standard error on a terminal and without one: the
// progress line appears only on a terminal and leaves standard output and the log unchanged.
#include "fixtures/v12data.hpp"
#include "support/childprocess.hpp"
#include "support/filecontent.hpp"
#include "support/temporarydirectory.hpp"
#include "support/terminalchild.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

namespace fs = boost::filesystem;

// A version-12 data directory with the given number of study folders, in a temporary folder of its
// own, beside a registry file that names it as the data directory; two instances with the same
// count give runs whose standard output and log compare once comparable() masks each run's folder.
struct DataRun {
    TestSupport::TemporaryDirectory root;
    std::string data = root / "data";

    explicit DataRun(unsigned folders) {
        Fixtures::V12Options options;
        options.folders = folders;
        Fixtures::createV12DataDirectory(data, options);
        // The registry file's only value is DataDirectory, the data folder's path, with CRLF line
        // ends throughout.
        TestSupport::writeFile(root / "registry.reg",
                               "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\Software\\Quorlin Software\\Qelt\\Service\\Settings]\r\n"
                               "\"DataDirectory\"=\"" + data + "\"\r\n");
    }

    // The child runs "m" from the root folder, with the registry file and the common application
    // data folder both taken from under this run's root.
    TestSupport::ChildOptions options() const {
        TestSupport::ChildOptions options;
        options.arguments = {"m"};
        options.environment = {{"QELT_REGISTRY_FILE", root / "registry.reg"},
                               {"QELT_COMMON_APPDATA", root / "appdata"}};
        options.workingDirectory = root.path();
        return options;
    }

    // Standard output with the run's own folder replaced, so that runs on different folders compare.
    std::string comparable(const std::string& out) const {
        std::string text = out;
        // Each pass finds the first remaining occurrence of the root path and replaces it, so the
        // loop ends only when none is left.
        for (std::string::size_type at; (at = text.find(root.path())) != std::string::npos;)
            text.replace(at, root.path().size(), "<root>");
        return text;
    }

    // The log without the time stamp and process number of each entry.
    std::string comparableLog() const {
        std::string log;
        // Every file whose path under the data folder begins with "log/", joined in the order
        // listFiles gives.
        for (const auto& file : TestSupport::listFiles(data)) {
            if (file.rfind("log/", 0) == 0)
                log += TestSupport::readFile(data + "/" + file);
        }
        // The first pattern drops a bracketed stamp before the next bracket, so "[t] [info] x"
        // becomes "[info] x"; the second drops a parenthesised number with its padding and the
        // space after it, so "( 42) x" becomes "x".
        const std::string undated = std::regex_replace(comparable(log), std::regex(R"(\[[^\]]*\] \[)"), "[");
        return std::regex_replace(undated, std::regex(R"(\( *[0-9]+\) )"), "");
    }
};

// The search resumes one character past each match, so overlapping occurrences count: "aa" occurs
// twice in "aaa". An empty part matches at every position, giving the text's size plus one.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::string::size_type at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The same data is migrated twice: once with standard error on a terminal, whose bytes land in
// shown.terminal, and once as a plain child whose standard error must stay empty.
TEST(ProgressEndToEnd, ALineOnATerminalOnlyAndTheSameOutputAndLogEitherWay) {
    const unsigned folders = 4;
    DataRun onTerminal(folders);
    const auto shown = TestSupport::runWithTerminalError(QELT_MIGRATOR_PATH, onTerminal.options());
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.terminal;

    DataRun offTerminal(folders);
    const auto silent = TestSupport::runChild(QELT_MIGRATOR_PATH, offTerminal.options());
    ASSERT_EQ(silent.exitCode, 0) << silent.out << silent.err;
    EXPECT_EQ(silent.err, "");

    EXPECT_NE(shown.out.find("Migration finished successfully."), std::string::npos) << shown.out;
    EXPECT_EQ(onTerminal.comparable(shown.out), offTerminal.comparable(silent.out));
    // No escape sequence reaches standard output, even when standard error is a terminal.
    EXPECT_EQ(shown.out.find('\033'), std::string::npos);
    EXPECT_FALSE(onTerminal.comparableLog().empty());
    EXPECT_EQ(onTerminal.comparableLog(), offTerminal.comparableLog());

    // A carriage return followed by an erase to the end of the line; every line drawn on the
    // terminal begins with it.
    const std::string erase = "\r\033[K";
    // The terminal alone names the data directory first and repeats the outcome last.
    const std::string first = erase + "Data directory " + onTerminal.data + " holds data version 12.\r\n";
    // rfind at position 0 only matches a prefix, so this checks that the terminal output starts
    // with the data directory line.
    ASSERT_EQ(shown.terminal.rfind(first, 0), 0u) << shown.terminal;
    const std::regex lastLine("\r\033\\[KMigration finished successfully: ([0-9]+) files replaced, ([0-9]+) deleted, "
                              "in [0-9]+:[0-9][0-9]\\.\r\n$");
    std::smatch last;
    ASSERT_TRUE(std::regex_search(shown.terminal, last, lastLine)) << shown.terminal;
    // folders + 2 study databases, four other databases and main.conf: at least 11 with four
    // folders.
    EXPECT_GE(std::stoul(last[1]), folders + 2 + 4 + 1) << "the databases and main.conf at least";
    EXPECT_NE(last[2], "0");
    EXPECT_EQ(silent.out.find("Data directory"), std::string::npos);
    // The progress lines alone: the terminal output between the first line and the matched last
    // one. If it holds no newline, every line was drawn over the one before.
    const std::string terminal =
        shown.terminal.substr(first.size(), shown.terminal.size() - first.size() - last.length());
    EXPECT_EQ(terminal.find('\n'), std::string::npos) << terminal;
    ASSERT_GE(terminal.size(), erase.size());
    EXPECT_EQ(terminal.substr(terminal.size() - erase.size()), erase) << "the line is cleared at the end";
    // The run's share done never goes back.
    const std::regex share(", ([0-9]+) % done");
    // The first share only has to be at least zero; after that each share must be at least the one
    // before it.
    int before = 0;
    std::size_t shares = 0;
    for (std::sregex_iterator match(terminal.begin(), terminal.end(), share), end; match != end; ++match, ++shares) {
        const int percent = std::stoi((*match)[1]);
        EXPECT_GE(percent, before);
        before = percent;
    }
    EXPECT_GT(shares, 0u);
    // A database being copied shows the bytes copied so far before its size.
    const std::regex line("\r\033\\[K(Migrating [a-z .]+): ([a-z0-9/.]+) \\((?:[0-9.]+ [KMG]?i?B of )?([0-9.]+ "
                          "[KMG]?i?B)(?: copied)?\\), ([0-9]+) of ([0-9]+) files?, ([0-9]+:[0-9][0-9])");
    std::vector<std::string> files;
    std::size_t studies = 0;
    std::size_t lines = 0;
    for (std::sregex_iterator match(terminal.begin(), terminal.end(), line), end; match != end; ++match) {
        // Counted before a repeat is skipped, because every drawn line, repeated or not, begins
        // with an erase that the final count must match.
        ++lines;
        const std::string step = (*match)[1];
        // A long piece of work shows its file again with the time moved on.
        if (!files.empty() && files.back() == (*match)[2])
            continue;
        files.push_back((*match)[2]);
        if (step == "Migrating studies") {
            // The k-th study file, counting from 0, shows "k of folders + 2".
            EXPECT_EQ((*match)[4], std::to_string(studies));
            EXPECT_EQ((*match)[5], std::to_string(folders + 2));
            ++studies;
        } else if (step == "Migrating settings.json") {
            // The settings.json step covers two files: sending.json is 0 of 2 and storing.json is
            // 1 of 2.
            EXPECT_EQ((*match)[4], files.back() == "conf/sending.json" ? "0" : "1");
            EXPECT_EQ((*match)[5], "2");
        } else {
            EXPECT_EQ((*match)[4], "0");
            EXPECT_EQ((*match)[5], "1");
        }
    }
    EXPECT_EQ(studies, folders + 2);
    EXPECT_EQ(files.front(), "study/jobs.db");
    EXPECT_EQ(files[studies - 1], "study/deleted.db");
    const std::vector<std::string> others(files.begin() + static_cast<long>(studies), files.end());
    EXPECT_EQ(others, (std::vector<std::string>{"message/message.db", "record/rm.db", "conf/user.db",
                                                "conf/notification.db", "conf/sending.json", "conf/storing.json",
                                                "conf/main.conf"}));
    const std::size_t steps = 7;
    // Each matched line begins with one erase, and each of the seven steps adds one more erase
    // that clears its last line.
    EXPECT_EQ(occurrences(terminal, erase), lines + steps)
        << "each line overwrites the one before, and each step clears the last once";
}

// job.db in study folder f0001 is overwritten with text that is not a database, so the migration
// fails after it has begun on the studies.
TEST(ProgressEndToEnd, AFailedMigrationLeavesNoLineBehind) {
    DataRun run(2);
    TestSupport::writeFile(run.data + "/study/f0001/job.db", "this is not a database, though it is long enough");
    const auto shown = TestSupport::runWithTerminalError(QELT_MIGRATOR_PATH, run.options());
    EXPECT_NE(shown.exitCode, 0) << shown.out;
    EXPECT_NE(shown.out.find("Error: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.terminal.find("Migrating studies: study/jobs.db"), std::string::npos) << shown.terminal;
    // Two erases in a row: the one that clears the last progress line, then the one that begins
    // the kept outcome line.
    const std::regex failed("\r\033\\[K\r\033\\[KMigration failed after [0-9]+:[0-9][0-9]: every file is as it "
                            "was\\.\r\n$");
    EXPECT_TRUE(std::regex_search(shown.terminal, failed)) << "the line is cleared, then the outcome kept: "
                                                            << shown.terminal;

    // Identically broken data without a terminal must fail with the same standard output and write
    // nothing to standard error.
    DataRun quiet(2);
    TestSupport::writeFile(quiet.data + "/study/f0001/job.db", "this is not a database, though it is long enough");
    const auto silent = TestSupport::runChild(QELT_MIGRATOR_PATH, quiet.options());
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(run.comparable(shown.out), quiet.comparable(silent.out));
}

// True when a process other than this one has the file open.
bool openedByAnotherProcess(const std::string& file) {
    // The links under /proc/<pid>/fd hold resolved paths, so the file is compared in canonical
    // form.
    const fs::path path = fs::canonical(file);
    const std::string self = std::to_string(::getpid());
    boost::system::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename().string();
        // Only numeric entries of /proc are processes; this process is skipped because it holds
        // the database itself.
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        boost::system::error_code unreadable;
        // A process whose fd folder cannot be read is passed over instead of failing the scan.
        for (fs::directory_iterator fd(process->path() / "fd", unreadable); !unreadable && fd != end;
             fd.increment(unreadable)) {
            boost::system::error_code gone;
            // A link that cannot be read yields an empty path, which never equals the canonical
            // path.
            if (fs::read_symlink(fd->path(), gone) == path)
                return true;
        }
    }
    return false;
}

// Another program holds study/jobs.db locked until the migration has been waiting for it for a
// few seconds: the line on the terminal says so, and standard output and the log are those of a
// run without a lock.
TEST(ProgressEndToEnd, AWaitForALockedDatabaseNamesItOnTheLine) {
    DataRun locked(1);
    const std::string database = locked.data + "/study/jobs.db";
    Fixtures::Database holder(database);
    // The exclusive transaction in this process blocks the migrator's access to jobs.db until
    // COMMIT.
    holder.exec("BEGIN EXCLUSIVE;");
    // The lock is released 2.5 s after the migrator first has the file open, so the wait shows on
    // the line; if it never opens the file, the lock is released after two minutes. join() runs
    // before holder goes out of scope.
    std::thread release([&holder, &database] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!openedByAnotherProcess(database) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        holder.exec("COMMIT;");
    });
    const auto shown = TestSupport::runWithTerminalError(QELT_MIGRATOR_PATH, locked.options());
    release.join();
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.terminal;
    // The wait line shows the elapsed time, under ten seconds, against a limit of five minutes.
    const std::regex waiting("\r\033\\[KMigrating studies: waiting for study/jobs\\.db, locked by another program, "
                             "0:0[0-9] of at most 5:0[0-9]\r\033\\[K");
    EXPECT_TRUE(std::regex_search(shown.terminal, waiting)) << shown.terminal;

    DataRun free(1);
    const auto silent = TestSupport::runChild(QELT_MIGRATOR_PATH, free.options());
    ASSERT_EQ(silent.exitCode, 0) << silent.out << silent.err;
    EXPECT_EQ(locked.comparable(shown.out), free.comparable(silent.out));
    // The log alone records the start and the end of the wait.
    std::string log = locked.comparableLog();
    const std::regex waitStarted("[^\n]*Waiting for <root>/data/study/jobs\\.db, locked by another program, at most "
                                 "5:0[0-9]\\.\r?\n");
    const std::regex waitEnded("[^\n]*Got the lock on <root>/data/study/jobs\\.db after 0:0[0-9]\\.\r?\n");
    EXPECT_TRUE(std::regex_search(log, waitStarted)) << log;
    EXPECT_TRUE(std::regex_search(log, waitEnded)) << log;
    // With the two wait entries removed, the log must equal that of the run without a lock.
    log = std::regex_replace(std::regex_replace(log, waitStarted, ""), waitEnded, "");
    EXPECT_EQ(log, free.comparableLog());
}

} // namespace
