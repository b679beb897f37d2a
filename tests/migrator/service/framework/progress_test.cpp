/*
 * Tests the progress line a migration shows: the text progressLine and runText build, how
 * RunEstimate turns planned file work into a share done and a time left, and how Progress drives a
 * sink through show, clear and keep as steps and files begin and end. Most tests give Progress a
 * clock they move by hand, so the elapsed times in the expected lines are exact. Two sinks record
 * what the line does: one into a list of events, one into the console stream, so its order against
 * console messages shows. Later tests check terminalSink on a pseudo-terminal, a plain file and a
 * pipe, and the lines the version 13 database steps show on fixture data.
 */
#include "migrator/service/framework/progress.hpp"

#include "fixtures/v12data.hpp"
#include "migrator/service/version13/databasesteps.hpp"
#include "migrator/service/framework/framework.hpp"
#include "support/frameworkdouble.hpp"
#include "support/pseudoterminal.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using Migration::Framework;
using Migration::Progress;
using Migration::progressLine;
using Strings = std::vector<std::string>;
using std::chrono::seconds;

// Writes what the line does, as "show <line>" and "clear", into the shared record.
class RecordingSink : public Migration::ProgressSink {
public:
    // Holds a reference, so the vector must outlive this sink and the Progress that owns it; each
    // test declares the vector before the Progress.
    explicit RecordingSink(Strings& events) : events_(events) {}
    void show(const std::string& line) override { events_.push_back("show " + line); }
    void clear() override { events_.push_back("clear"); }
    void keep(const std::string& line) override { events_.push_back("keep " + line); }

private:
    Strings& events_;
};

// Writes the line's changes into the console stream, so their order against console text shows.
class ConsoleSink : public Migration::ProgressSink {
public:
    // Holds a reference to the stream; the framework's console outlives the sink it is handed to.
    explicit ConsoleSink(std::ostream& console) : console_(console) {}
    void show(const std::string& line) override { console_ << "[show " << line << "]"; }
    void clear() override { console_ << "[clear]"; }
    void keep(const std::string& line) override { console_ << "[keep " << line << "]"; }

private:
    std::ostream& console_;
};

using TestFramework = TestSupport::FrameworkDouble;

// Truncates what was there, so a second call can shrink the file, which the tick test uses to show
// that a redraw does not read the size again.
void writeBytes(const std::string& path, std::size_t count) {
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

TEST(ProgressLine, NamesStepFileSizeCountAndTime) {
    // 13002342 / 1048576 is 12.40, shown with one decimal; with 1 as the total the word is "file",
    // not "files".
    EXPECT_EQ(progressLine("Migrating studies", "study/f0003/job.db", 13002342, 3, 1000, seconds(42)),
              "Migrating studies: study/f0003/job.db (12.4 MiB), 3 of 1000 files, 0:42");
    EXPECT_EQ(progressLine("Migrating users", "conf/user.db", 0, 0, 1, seconds(0)),
              "Migrating users: conf/user.db (0 B), 0 of 1 file, 0:00");

    // With step "s" and file "f" the line starts "s: f (", six characters, so this cuts out just
    // the text inside the parentheses; a total of 2 keeps the plural.
    const auto sizeShown = [](std::uintmax_t size) {
        const std::string line = progressLine("s", "f", size, 0, 2, seconds(0));
        return line.substr(6, line.find(')') - 6);
    };
    EXPECT_EQ(sizeShown(1023), "1023 B");
    EXPECT_EQ(sizeShown(1024), "1.0 KiB");
    EXPECT_EQ(sizeShown(1536), "1.5 KiB");
    // 1048575 bytes is 1023.999 KiB; the expected "1.0 MiB" means a value that would round to
    // 1024.0 moves up a unit.
    EXPECT_EQ(sizeShown(1024 * 1024 - 1), "1.0 MiB");
    // 3 << 29 is 1.5 times 2^30; 5000 TiB is still shown in TiB, the largest unit here.
    EXPECT_EQ(sizeShown(3ull << 29), "1.5 GiB");
    EXPECT_EQ(sizeShown(5ull << 40), "5.0 TiB");
    EXPECT_EQ(sizeShown(5000ull << 40), "5000.0 TiB");

    // The time is the text after the last space; hours appear only from 3600 s, minutes are
    // unpadded below an hour, and a negative time shows as 0:00.
    const auto timeShown = [](long long elapsed) {
        const std::string line = progressLine("s", "f", 0, 0, 2, seconds(elapsed));
        return line.substr(line.rfind(' ') + 1);
    };
    EXPECT_EQ(timeShown(59), "0:59");
    EXPECT_EQ(timeShown(61), "1:01");
    EXPECT_EQ(timeShown(3599), "59:59");
    EXPECT_EQ(timeShown(3600), "1:00:00");
    EXPECT_EQ(timeShown(3725), "1:02:05");
    EXPECT_EQ(timeShown(100 * 3600), "100:00:00");
    EXPECT_EQ(timeShown(-5), "0:00");

    // 0.376 gives 37, not 38, and 0.999 gives 99, so the percentage is cut, not rounded; 1.5 is
    // held at 100, and no time left adds no "left" part.
    EXPECT_EQ(Migration::runText(0.376, std::nullopt), ", 37 % done");
    EXPECT_EQ(Migration::runText(0.999, seconds(72)), ", 99 % done, 1:12 left");
    EXPECT_EQ(Migration::runText(1.5, seconds(3725)), ", 100 % done, 1:02:05 left");
}

// The expectations pin when the share may move, not a formula: below 0.05 when a file begins, up
// with bytes copied and ticks but under 0.5 while the file runs, full only at fileDone.
TEST(RunEstimate, TheShareGrowsWithTheWorkCountedNeverGoesBackAndGivesTheTimeLeftAtThatPace) {
    using Migration::FileWork;
    Migration::RunEstimate estimate;
    EXPECT_FALSE(estimate.planned());
    EXPECT_EQ(estimate.fraction(), 0);
    const FileWork work{1000000, 400};
    estimate.plan("a.db", work);
    // Planning b.db again with larger work stands in for the first entry, as b.db's finish later
    // counts like a.db's.
    estimate.plan("b.db", FileWork{1, 1});
    estimate.plan("b.db", work);
    EXPECT_TRUE(estimate.planned());

    estimate.beginFile("a.db", seconds(0));
    const double started = estimate.fraction();
    EXPECT_LT(started, 0.05);
    estimate.copied(work.bytes);
    for (int tick = 0; tick < 200; ++tick)
        estimate.ticked();
    const double halfDone = estimate.fraction();
    EXPECT_GT(halfDone, started);
    EXPECT_LT(halfDone, 0.5);
    for (int tick = 0; tick < 1000; ++tick)
        estimate.ticked();
    const double working = estimate.fraction();
    estimate.fileDone();
    const double firstDone = estimate.fraction();
    EXPECT_GT(firstDone, working) << "a file counts in full only once it is done";
    EXPECT_LT(firstDone, 0.5) << "the work after the steps is to come";
    EXPECT_EQ(estimate.timeLeft(std::chrono::milliseconds(900)), std::nullopt) << "too early to tell";
    // The time left is the elapsed time scaled by the work still to do; if firstDone were 0.25, 40
    // s would give 40 * 0.75 / 0.25 = 120 s.
    EXPECT_EQ(estimate.timeLeft(seconds(40)), seconds(std::llround(40 * (1 - firstDone) / firstDone)));

    // A file that was never planned adds nothing to the share, and planning c.db afterwards leaves
    // the share where it was.
    estimate.beginFile("unplanned.json", seconds(0));
    estimate.ticked();
    estimate.fileDone();
    estimate.plan("c.db", work);
    EXPECT_DOUBLE_EQ(estimate.fraction(), firstDone) << "more work planned does not take the share back";
    estimate.beginFile("b.db", seconds(0));
    estimate.fileDone();
    estimate.beginFile("c.db", seconds(0));
    estimate.fileDone();
    EXPECT_NEAR(estimate.fraction(), 2 * firstDone, 1e-9)
        << "each file's share of the work after the steps is to come";

    // a.db finishes at once, but b.db starts 10 s in and is still at work after 200 ticks, so the
    // time left must run well past a plain proportional estimate.
    Migration::RunEstimate paced;
    paced.plan("a.db", work);
    paced.plan("b.db", work);
    paced.beginFile("a.db", seconds(0));
    paced.fileDone();
    paced.beginFile("b.db", seconds(10));
    for (int tick = 0; tick < 200; ++tick)
        paced.ticked();
    const double share = paced.fraction();
    const std::optional<seconds> left = paced.timeLeft(seconds(30));
    ASSERT_TRUE(left);
    EXPECT_GT(left->count(), 30 * (1 - share) / share + 5) << "the slower file being worked on goes at its own pace";
}

// Both files are planned with 10 bytes each, so the share and time left are added after the file
// count.
TEST(Progress, APlannedRunEndsTheLineWithItsShareAndTimeLeftAndKeptLinesStayAbove) {
    TestSupport::TemporaryDirectory dir;
    writeBytes(dir / "a.db", 10);
    writeBytes(dir / "b.db", 10);
    Strings events;
    auto now = std::chrono::steady_clock::time_point() + seconds(7);
    Progress progress(std::make_unique<RecordingSink>(events), [&now] { return now; });
    progress.keep("Data directory /data holds data version 12.");
    progress.plan(dir / "a.db", Migration::FileWork{10, 0});
    progress.plan(dir / "b.db", Migration::FileWork{10, 0});
    // The run begins at 7 s, the step 30 s later, so the step's time reads 0:00 while the run's
    // estimate counts all 30 s.
    progress.beginRun();
    now += seconds(30);
    progress.beginStep("Migrating studies", 2);
    progress.beginFile("study/a.db", dir / "a.db");
    progress.fileDone();
    progress.beginFile("study/b.db", dir / "b.db");
    progress.keep("above");
    progress.endStep();
    // 12 % with 3:30 left: 30 s at a share f leaves 30 * (1 - f) / f = 210 s, so f is 30 / 240 =
    // 0.125, cut to 12; no clear follows the kept line.
    const Strings expected{
        "keep Data directory /data holds data version 12.",
        "show Migrating studies: study/a.db (10 B), 0 of 2 files, 0:00, 0 % done",
        "show Migrating studies: study/b.db (10 B), 1 of 2 files, 0:00, 12 % done, 3:30 left",
        "keep above",
    };
    EXPECT_EQ(events, expected);
}

TEST(Progress, ShowsEachFileWithTheFilesDoneAndTheTimeSinceTheStepBegan) {
    TestSupport::TemporaryDirectory dir;
    writeBytes(dir / "a.db", 2048);
    writeBytes(dir / "b.db", 10);

    Strings events;
    auto now = std::chrono::steady_clock::time_point() + seconds(1000);
    {
        Progress progress(std::make_unique<RecordingSink>(events), [&now] { return now; });
        EXPECT_TRUE(progress.active());
        // A clear with no line shown and a beginStep both leave the record empty.
        progress.clear();
        progress.beginStep("Migrating studies", 2);
        EXPECT_TRUE(events.empty()) << "nothing is shown before the first file";

        progress.beginFile("study/a.db", dir / "a.db");
        now += seconds(42);
        progress.fileDone();
        progress.beginFile("study/b.db", dir / "b.db");
        progress.fileDone();
        // A missing file shows as 0 B, and a file begun past the step's total of 2 raises the
        // total to 3.
        progress.beginFile("study/gone.db", dir / "gone.db");
        // Of the two clears only the first is recorded, and the fileDone and both endSteps after
        // it add nothing.
        progress.clear();
        progress.clear();
        progress.fileDone();
        progress.endStep();
        progress.endStep();

        // The step's time restarts at beginStep: 105 s pass here, but the users line reads 0:05.
        now += seconds(100);
        progress.beginStep("Migrating users", 1);
        now += seconds(5);
        progress.beginFile("conf/user.db", dir / "b.db");
    }
    // The last clear comes from the Progress being destroyed while the users line is still shown.
    const Strings expected{
        "show Migrating studies: study/a.db (2.0 KiB), 0 of 2 files, 0:00",
        "show Migrating studies: study/b.db (10 B), 1 of 2 files, 0:42",
        "show Migrating studies: study/gone.db (0 B), 2 of 3 files, 0:42",
        "clear",
        "show Migrating users: conf/user.db (10 B), 0 of 1 file, 0:05",
        "clear",
    };
    EXPECT_EQ(events, expected);

    // Without a sink every call does nothing and none throws.
    Progress silent;
    EXPECT_FALSE(silent.active());
    silent.beginStep("Migrating studies", 1);
    silent.beginFile("study/a.db", dir / "a.db");
    silent.fileDone();
    silent.endStep();

    events.clear();
    {
        // No clock is given here, so the expectations avoid times; setSink(nullptr) clears the
        // shown line on the old sink before letting it go, and the later beginFile shows nothing.
        Progress progress(std::make_unique<RecordingSink>(events));
        progress.beginStep("Migrating studies", 1);
        progress.beginFile("study/a.db", dir / "a.db");
        progress.setSink(nullptr);
        EXPECT_FALSE(progress.active());
        progress.beginFile("study/a.db", dir / "a.db");
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back(), "clear");
}

// A tick before any file shows nothing; after beginFile a redraw needs at least 250 ms since the
// last one, so 249 ms gives none and 250 ms gives one.
TEST(Progress, TicksRedrawTheFileBeingWorkedOnAtMostFourTimesASecond) {
    TestSupport::TemporaryDirectory dir;
    writeBytes(dir / "a.db", 3000);
    Strings events;
    auto now = std::chrono::steady_clock::time_point() + seconds(7);
    Progress progress(std::make_unique<RecordingSink>(events), [&now] { return now; });
    progress.beginStep("Migrating history records", 1);
    progress.tick();
    progress.beginFile("record/rm.db", dir / "a.db");
    now += std::chrono::milliseconds(249);
    progress.tick();
    now += std::chrono::milliseconds(1);
    progress.tick();
    progress.tick();
    now += seconds(80);
    writeBytes(dir / "a.db", 10);
    // The 80 s redraw still shows 2.9 KiB although the file now has 10 bytes: the size is the one
    // read at beginFile.
    progress.tick();
    progress.fileDone();
    now += seconds(1);
    // After fileDone a tick has no file to redraw, and endStep then clears.
    progress.tick();
    progress.endStep();
    progress.tick();
    const Strings expected{
        "show Migrating history records: record/rm.db (2.9 KiB), 0 of 1 file, 0:00",
        "show Migrating history records: record/rm.db (2.9 KiB), 0 of 1 file, 0:00",
        "show Migrating history records: record/rm.db (2.9 KiB), 0 of 1 file, 1:20",
        "clear",
    };
    EXPECT_EQ(events, expected);
}

TEST(Progress, ACopyShowsItsBytesAndAWaitForALockWhatItWaitsForAndHowLong) {
    TestSupport::TemporaryDirectory dir;
    writeBytes(dir / "rm.db", 3 * 1024 * 1024);
    Strings events;
    auto now = std::chrono::steady_clock::time_point() + seconds(7);
    Progress progress(std::make_unique<RecordingSink>(events), [&now] { return now; });
    progress.beginStep("Migrating history records", 1);
    progress.beginFile("record/rm.db", dir / "rm.db");
    now += seconds(1);
    // true begins a wait at 0:00; the limit of 305 s shows as 5:05.
    progress.waiting(true, seconds(305));
    now += seconds(2);
    // false redraws the same wait with the time since it began, 0:02; the call 100 ms later falls
    // under the 250 ms limit and shows nothing.
    progress.waiting(false, seconds(305));
    now += std::chrono::milliseconds(100);
    progress.waiting(false, seconds(305));
    now += seconds(1);
    // A copy shows the bytes done against the file's size; the second copied call, 100 ms later,
    // is not drawn.
    progress.copied(1024 * 1024);
    now += std::chrono::milliseconds(100);
    progress.copied(2 * 1024 * 1024);
    now += seconds(1);
    // A new wait starts again at 0:00, and the tick after it goes back to the file's own line with
    // its plain size.
    progress.waiting(true, seconds(305));
    now += seconds(1);
    progress.tick();
    progress.endStep();
    const Strings expected{
        "show Migrating history records: record/rm.db (3.0 MiB), 0 of 1 file, 0:00",
        "show Migrating history records: waiting for record/rm.db, locked by another program, 0:00 of at most 5:05",
        "show Migrating history records: waiting for record/rm.db, locked by another program, 0:02 of at most 5:05",
        "show Migrating history records: record/rm.db (1.0 MiB of 3.0 MiB copied), 0 of 1 file, 0:04",
        "show Migrating history records: waiting for record/rm.db, locked by another program, 0:00 of at most 5:05",
        "show Migrating history records: record/rm.db (3.0 MiB), 0 of 1 file, 0:06",
        "clear",
    };
    EXPECT_EQ(events, expected);
}

TEST(Progress, AStepEndsOnTheLineAlsoWhenItFails) {
    Strings events;
    Progress progress(std::make_unique<RecordingSink>(events));
    try {
        // ProgressStep ends the step when it leaves scope, so the throw still clears the line
        // drawn for the missing file.
        Migration::ProgressStep step(progress, "Migrating messages", 1);
        progress.beginFile("message/message.db", "missing");
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events.back(), "clear");
}

using TestSupport::PseudoTerminal;

TEST(TerminalSink, OverwritesOneLineThatFitsTheTerminalAndExistsOnlyOnATerminal) {
    // Each show starts with "\r\033[K", moving to the line's start and erasing it; a kept line
    // ends with "\r\n" so it stays above.
    PseudoTerminal terminal(20);
    ASSERT_TRUE(terminal.valid());
    auto sink = Migration::terminalSink(terminal.slave());
    ASSERT_NE(sink, nullptr);
    sink->show("short");
    sink->show("0123456789abcdefghijKLMN");
    sink->show("0123456789abcdefg\xC3\xA9" "abcdefg");
    sink->show("0123456\xC3\xA9" "bcdefghijklmnopq");
    sink->clear();
    sink->keep("kept");
    // The middle gives way; no character is cut in two.
    EXPECT_EQ(terminal.received(), "\r\033[Kshort\r\033[K01234567...ghijKLMN\r\033[K01234567...abcdefg"
                                   "\r\033[K0123456...jklmnopq\r\033[K\r\033[Kkept\r\n");

    // A plain file, a pipe and a descriptor of -1 are not terminals, so terminalSink gives no sink
    // for any of them.
    TestSupport::TemporaryDirectory dir;
    writeBytes(dir / "plain", 0);
    const int file = ::open((dir / "plain").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0);
    EXPECT_EQ(Migration::terminalSink(file), nullptr);
    ::close(file);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    EXPECT_EQ(Migration::terminalSink(pipeEnds[1]), nullptr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_EQ(Migration::terminalSink(-1), nullptr);
}

// An error clears the line before its text; the warning right after it writes no second clear, as
// no line was drawn again in between.
TEST(FrameworkProgress, TheLineIsClearedBeforeEachConsoleMessageOnly) {
    TestFramework framework;
    framework.setProgressSink(std::make_unique<ConsoleSink>(framework.console));
    Progress& progress = framework.progress();
    progress.beginStep("Migrating studies", 2);
    // No file has begun, so there is no line to clear before this message.
    framework.message(Framework::Information, "before any file");
    progress.beginFile("study/jobs.db", "missing");
    framework.message(static_cast<Framework::MessageFlags>(0x02), "to the log only");
    framework.message(Framework::Error, "broken");
    framework.message(Framework::Warning, "odd");
    progress.fileDone();
    progress.beginFile("study/f0000/job.db", "missing");
    progress.endStep();
    framework.message(Framework::Text, "done");
    EXPECT_EQ(framework.console.str(),
              "before any file\n"
              "[show Migrating studies: study/jobs.db (0 B), 0 of 2 files, 0:00][clear]Error: broken\n"
              "Warning: odd\n"
              "[show Migrating studies: study/f0000/job.db (0 B), 1 of 2 files, 0:00][clear]done\n");
}

// The lines shown in the record, without the time at their end; a redraw that only moved the
// time on (a slow machine's tick) is left out.
Strings shownWithoutTime(const Strings& events) {
    Strings shown;
    // Only a time of the form ", m:ss" at the very end is stripped; an hours time such as
    // "1:02:05" would stay.
    const std::regex time(", [0-9]+:[0-9][0-9]$");
    for (const std::string& event : events) {
        if (event.rfind("show ", 0) != 0)
            continue;
        // Five characters skip the "show " prefix.
        std::string line = std::regex_replace(event.substr(5), time, "");
        if (shown.empty() || shown.back() != line)
            shown.push_back(std::move(line));
    }
    return shown;
}

std::string sizeOf(const std::string& path) {
    // With empty step and file the line starts ":  (", four characters; for 10 bytes it is ":  (10
    // B), 0 of 1 file, 0:00", and the length find(')') - 1 = 7 keeps "10 B), ", so callers append
    // the count after it.
    const std::string line = progressLine("", "", std::filesystem::file_size(path), 0, 1, seconds(0));
    return line.substr(4, line.find(')') - 1);
}

TEST(DatabaseStepsProgress, StudiesCountTheirDatabasesFirstAndEachOtherStepShowsItsOne) {
    TestSupport::TemporaryDirectory dir;
    Fixtures::createJobDatabase(dir / "study/jobs.db", 2);
    Fixtures::createJobDatabase(dir / "study/f0000/job.db", 3);
    Fixtures::createJobDatabase(dir / "study/f0001/job.db", 1);
    Fixtures::createJobDatabase(dir / "study/session/job.db", 1);
    std::filesystem::create_directories(dir / "study/empty");
    Fixtures::createDeletedJobsDatabase(dir / "study/deleted.db", 4);
    Fixtures::createMessageDatabase(dir / "message/message.db", 2);

    TestFramework framework;
    Strings events;
    framework.setProgressSink(std::make_unique<RecordingSink>(events));
    Migration::migrateStudies(framework, dir.path());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "clear");
    Strings shown = shownWithoutTime(events);
    ASSERT_EQ(shown.size(), 4u);
    const auto line = [&](const std::string& name, int done) {
        return "Migrating studies: " + name + " (" + sizeOf(dir / name) + std::to_string(done) + " of 4 files";
    };
    EXPECT_EQ(shown.front(), line("study/jobs.db", 0));
    EXPECT_EQ(shown.back(), line("study/deleted.db", 3));
    // f0000 and f0001 may come in either order, so the test reads the order from the second line
    // and checks both.
    const bool inListingOrder = shown[1] == line("study/f0000/job.db", 1);
    EXPECT_EQ(shown[1], inListingOrder ? line("study/f0000/job.db", 1) : line("study/f0001/job.db", 1));
    EXPECT_EQ(shown[2], inListingOrder ? line("study/f0001/job.db", 2) : line("study/f0000/job.db", 2));

    events.clear();
    Migration::migrateMessages(framework, dir.path());
    Migration::migrateUsers(framework, dir.path());
    // Only the messages line is expected; the users step adds no line on this data.
    EXPECT_EQ(shownWithoutTime(events),
              Strings{"Migrating messages: message/message.db (" + sizeOf(dir / "message/message.db") + "0 of 1 file"});
    EXPECT_EQ(events.back(), "clear");

    events.clear();
    Fixtures::createJobDatabase(dir / "other/study/jobs.db", 1);
    std::filesystem::create_directories(dir / "other/study/f0000");
    std::ofstream(dir / "other/study/f0000/job.db") << "not a database at all, long enough to be read as one";
    // A file that is not a database makes the step throw, yet the line still ends with a clear
    // after the two lines shown.
    EXPECT_ANY_THROW(Migration::migrateStudies(framework, dir / "other"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "clear");
    EXPECT_EQ(shownWithoutTime(events).size(), 2u);
}

} // namespace
