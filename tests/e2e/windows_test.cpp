// The Windows program end to end: the data directory from the real registry in the 32-bit view,
// a data directory whose path is not ASCII or longer than MAX_PATH, the exit codes as the caller
// receives them in full, the lock against a second run and the lock files it cannot take, a
// reader holding the migration record at the commit, read-only files, the program's name in the
// usage text, its manifest and version information, and the log.

#include "e2e/transcript.hpp"

#include "fixtures/v12data.hpp"
#include "libs/files/native.hpp"
#include "libs/win32/registry/node.hpp"
#include "migrator/service/framework/consolekeys.hpp"
#include "migrator/service/framework/terminal.hpp"
#include "migrator/service/replacement/datalock.hpp"
#include "migrator/service/replacement/directorylock.hpp"
#include "migrator/service/replacement/swap.hpp"
#include "support/filecontent.hpp"
#include "support/migratorsandbox.hpp"
#include "support/platform.hpp"
#include "support/temporarydirectory.hpp"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

namespace {

using TestSupport::ChildOptions;
using TestSupport::ChildResult;
using TestSupport::MigratorSandbox;
using TestSupport::readFile;

namespace fs = boost::filesystem;

// A version-12 data directory at a path with non-ASCII letters ("Dáta\Služba"), named by the
// registry value the installation writes.
class WindowsProgram : public testing::Test {
protected:
    WindowsProgram() : dataDirectory_(sandbox_.root() + "\\D\xc3\xa1ta\\Slu\xc5\xbe" "ba") {
        const std::string staging = sandbox_.root() + "\\staging";
        Fixtures::createV12DataDirectory(staging);
        fs::create_directories(fs::path(dataDirectory_).parent_path());
        fs::rename(staging, dataDirectory_);
        sandbox_.setDataDirectoryValue(dataDirectory_);
    }

    std::string data(const std::string& relative) const { return dataDirectory_ + "\\" + relative; }

    std::string log() const { return readFile(data("log\\migrator.log")); }

    // True for the ".new" and ".bak" companions of a file.
    static bool isCopy(const std::string& file) {
        return file.size() > 4 && (file.substr(file.size() - 4) == ".new" || file.substr(file.size() - 4) == ".bak");
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const std::string& file : TestSupport::listFiles(dataDirectory_)) {
            if (isCopy(file))
                found.push_back(file);
        }
        return found;
    }

    // Every file of the data directory but the log, with its content.
    std::vector<std::pair<std::string, std::string>> snapshot() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& file : TestSupport::listFiles(dataDirectory_)) {
            if (!E2e::startsWith(file, "log/"))
                files.emplace_back(file, readFile(data(file)));
        }
        return files;
    }

    MigratorSandbox sandbox_{QELT_MIGRATOR_PATH};
    std::string dataDirectory_;
};

TEST_F(WindowsProgram, MigratesANonAsciiDataDirectoryNamedByTheRegistry) {
    std::string registered;
    Win32::Registry::Node(Win32::Registry::LocalMachine, "Software\\Quorlin Software\\Qelt\\Service\\Settings")
        .read("DataDirectory", registered);
    ASSERT_EQ(dataDirectory_, registered);

    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out << result.err;
    EXPECT_EQ(E2e::banner, result.out.substr(0, E2e::banner.size()));
    for (const std::string& report : E2e::stepReports) {
        EXPECT_NE(std::string::npos, result.out.find(report + "\n")) << report << "\n" << result.out;
        EXPECT_NE(std::string::npos, log().find(") " + report + "\r\n")) << report;
    }
    EXPECT_NE(std::string::npos, result.out.find("Migration finished successfully.\n")) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("Error: ")) << result.out;
    EXPECT_EQ("", result.err);
    EXPECT_NE(std::string::npos, readFile(data("conf\\main.conf")).find("data.version = 13\r\n")) << "text mode writes CR LF";
    EXPECT_FALSE(TestSupport::exists(data("institution\\institution.db")));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
    EXPECT_NE(std::string::npos, log().find(") Migration finished successfully.\r\n"));

    const auto migrated = snapshot();
    const ChildResult again = sandbox_.run({"m"});
    EXPECT_EQ(1u, again.fullExitCode);
    EXPECT_EQ(E2e::banner + "The current data has already been migrated.\n", again.out);
    EXPECT_EQ(migrated, snapshot());
}

TEST_F(WindowsProgram, AFailedMigrationEndsWith1023AndChangesNothing) {
    TestSupport::writeFile(data("conf\\sending.json"), "{ \"rules\": [ broken");
    const auto before = snapshot();
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(1023u, result.fullExitCode) << result.out;
    EXPECT_EQ(1, E2e::linesStartingWith(result.out, "Error: Migration failed: ").size()) << result.out;
    auto after = snapshot();
    after.erase(std::remove_if(after.begin(), after.end(), [](const auto& file) { return isCopy(file.first); }),
                after.end());
    EXPECT_EQ(before, after);
    EXPECT_NE(std::string::npos, log().find("] [  ERROR] [migrator] (")) << log();
}

TEST_F(WindowsProgram, TooOldDataEndsWith1023InFull) {
    TestSupport::writeFile(data("conf\\main.conf"), "data.version = 11\ninstitution.id = SK\\#1\n"
                                                   "server.institutionId = SK\\#100\nserver.address = x.example\n");
    const auto before = snapshot();
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(1023u, result.fullExitCode) << result.out;
    EXPECT_EQ(E2e::banner + "Error: Migration failed: Service data version 11 is too old for this migrator, "
                            "expected at least 12\n",
              result.out);
    EXPECT_EQ(before, snapshot());
}

TEST_F(WindowsProgram, ASecondMigrationOfALockedDirectoryIsRefused) {
    const auto before = snapshot();
    const std::string lockFile = data(Migration::DirectoryLock::lockFileName);
    {
        const Migration::DataLock held(dataDirectory_);
        ASSERT_TRUE(held.held());
        EXPECT_TRUE(TestSupport::exists(lockFile));
        const ChildResult refused = sandbox_.run({"m"});
        EXPECT_EQ(1023u, refused.fullExitCode) << refused.out;
        EXPECT_NE(std::string::npos, refused.out.find("Error: Migration failed: Another migration")) << refused.out;
    }
    // The lock file went with the lock; nothing else changed.
    EXPECT_EQ(before, snapshot());
    // A lock file that a power loss left behind does not stop the next run, which removes it.
    TestSupport::writeFile(lockFile, "");
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out;
    EXPECT_FALSE(TestSupport::exists(lockFile));
}

// Opens a file for reading as a scanner or backup agent does, sharing everything; closes it with
// the object.
class Reader {
public:
    explicit Reader(const std::string& file)
        : handle_(CreateFileW(fs::path(file).wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (held())
            CloseHandle(handle_);
    }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// A lock file left behind that cannot be taken refuses the run with the reason, before anything
// is changed: another program holding it open, or its read-only attribute. The run never goes
// ahead unlocked.
TEST_F(WindowsProgram, ALeftLockFileThatCannotBeTakenRefusesTheRunWithTheReason) {
    const std::string lockFile = data(Migration::DirectoryLock::lockFileName);
    TestSupport::writeFile(lockFile, "");
    const auto before = snapshot();
    const std::string refusal = "cannot be locked against another migration, so the migration does not start: "
                                "its lock file '" +
                                lockFile + "' ";
    const auto expectRefused = [&](const ChildResult& result, const std::string& reason) {
        EXPECT_EQ(1023u, result.fullExitCode) << result.out;
        EXPECT_NE(std::string::npos, result.out.find(refusal + reason + "\n")) << result.out;
        EXPECT_EQ(std::string::npos, result.out.find("Another migration")) << result.out;
    };
    {
        const Reader scanner(lockFile);
        ASSERT_TRUE(scanner.held());
        expectRefused(sandbox_.run({"m"}), "is held open by another program, not by a migration");
    }
    EXPECT_EQ(before, snapshot());
    if (!TestSupport::readOnlyBindsThisProcess())
        GTEST_SKIP() << "the super-user writes read-only files";
    TestSupport::makeReadOnly(lockFile);
    expectRefused(sandbox_.run({"m"}), "is read-only; delete it while no migration runs");
    EXPECT_EQ(before, snapshot());
}

// Reports nothing, and opens the migration record as a reader when the swap of the last file is
// reported: from then until the commit a reader holds the record.
class ReaderAtTheCommit : public Migration::Reporter {
public:
    ReaderAtTheCommit(std::string record, std::string lastFile)
        : record_(std::move(record)), lastSwap_("Replacing the file '" + lastFile + "'.") {}

    void report(Severity severity, const std::string& text) override {
        if (severity == Severity::Information && text == lastSwap_)
            reader_ = std::make_unique<Reader>(record_);
        else
            others_ += text + "\n";
    }

    bool held() const { return reader_ && reader_->held(); }
    const std::string& others() const { return others_; }

private:
    std::string record_;
    std::string lastSwap_;
    std::unique_ptr<Reader> reader_;
    std::string others_;
};

// True when a rename replaces a file that a reader holds open sharing everything: Windows 10
// (1607) and later through the rename with POSIX semantics; Wine refuses it.
bool renameReplacesAFileHeldOpen(const TestSupport::TemporaryDirectory& directory) {
    TestSupport::writeFile(directory / "held", "held");
    TestSupport::writeFile(directory / "other", "other");
    const Reader reader(directory / "held");
    try {
        Files::Native::rename(directory / "other", directory / "held");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A scanner that holds the record open (reading, sharing everything) from the swap of the last
// file on does not stop the commit where the system can rename over the file it holds: the reader
// keeps the old record. Where it cannot (Wine), the failed commit is undone in the same run: every
// file is as it was, and the record goes once the reader lets it.
TEST(WindowsSwap, AReaderHoldingTheRecordAtTheCommitDoesNotLeaveTheSwapHalfDone) {
    const TestSupport::TemporaryDirectory directory;
    const bool commits = renameReplacesAFileHeldOpen(directory);
    std::vector<std::string> files;
    for (const char* name : {"a.db", "main.conf"}) {
        files.push_back(directory / name);
        TestSupport::writeFile(files.back(), std::string("old ") + name);
        TestSupport::writeFile(files.back() + ".new", std::string("new ") + name);
    }
    Migration::MigrationRecord record = Migration::recordOfSwap(files, {}, {});
    auto reporter = std::make_unique<ReaderAtTheCommit>(Migration::recordFile(directory.path()), files.back());
    std::set<std::string> backups;
    const Migration::SwapOutcome outcome = Migration::swapFiles(*reporter, record, directory.path(), backups);
    EXPECT_TRUE(reporter->held());
    const std::string reports = reporter->others();
    reporter.reset();
    const std::string old = commits ? ".bak" : "";
    const std::string made = commits ? "" : ".new";
    EXPECT_EQ(commits ? Migration::SwapOutcome::Replaced : Migration::SwapOutcome::Undone, outcome) << reports;
    for (const std::string& file : files) {
        EXPECT_EQ("old " + fs::path(file).filename().string(), readFile(file + old));
        EXPECT_EQ("new " + fs::path(file).filename().string(), readFile(file + made));
    }
    const auto state = Migration::recordedState(directory.path());
    if (commits)
        EXPECT_EQ(Migration::MigrationRecord::State::Committed, state);
    else
        EXPECT_FALSE(state.has_value()) << reports;
}

// The installation of the 32-bit service writes the 32-bit view of the registry; a value only
// in the 64-bit view is not the service's.
TEST_F(WindowsProgram, TheDataDirectoryIsReadFromThe32BitViewOfTheRegistry) {
    const std::string key = "HKLM\\Software\\Quorlin Software\\Qelt\\Service\\Settings";
    const auto reg = [](const std::vector<std::string>& arguments) {
        ChildOptions options;
        options.arguments = arguments;
        const ChildResult done =
            TestSupport::runChild(std::string(std::getenv("SystemRoot")) + "\\system32\\reg.exe", options);
        EXPECT_EQ(0, done.exitCode) << done.out << done.err;
    };
    sandbox_.removeRegistry();
    reg({"add", key, "/v", "DataDirectory", "/t", "REG_SZ", "/d", dataDirectory_, "/f", "/reg:64"});
    const auto before = snapshot();
    sandbox_.run({"m"});
    EXPECT_EQ(before, snapshot());

    reg({"add", key, "/v", "DataDirectory", "/t", "REG_SZ", "/d", dataDirectory_, "/f", "/reg:32"});
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out;
    EXPECT_NE(std::string::npos, readFile(data("conf\\main.conf")).find("data.version = 13\r\n"));
    reg({"delete", key, "/f", "/reg:64"});
}

bool isReadOnly(const std::string& path) {
    return (fs::status(path).permissions() & fs::owner_write) == 0;
}

// Read-only files of the service do not stop the migration: the working copy of a read-only
// database is writable and flushed before it takes the attribute, and the deletions of the
// backups and of the session files clear the attribute first. (Wine run by the super-user
// ignores the attribute; scripts/test-windows runs the tests as an ordinary user.)
TEST_F(WindowsProgram, ReadOnlyFilesAreMigratedAndRemoved) {
    TestSupport::writeFile(data("study\\session\\upload.tmp"), "partial");
    for (const char* file : {"message\\message.db", "conf\\user.db", "study\\session\\upload.tmp"})
        TestSupport::makeReadOnly(data(file));
    ASSERT_TRUE(isReadOnly(data("message\\message.db")));
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("Warning: ")) << result.out;
    EXPECT_FALSE(TestSupport::exists(data("study\\session\\upload.tmp")));
    EXPECT_TRUE(isReadOnly(data("message\\message.db"))) << "the migrated file keeps the attribute";
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// The session folder is found as the file system finds it: "study\Session" is the folder that
// "study\session" opens, so it is emptied as the session folder and never migrated as a job's.
TEST_F(WindowsProgram, ASessionFolderInOtherLettersIsTheSessionFolder) {
    // Through another name: a rename that changes only the letter case names the same entry.
    fs::rename(data("study\\session"), data("study\\elsewhere"));
    fs::rename(data("study\\elsewhere"), data("study\\Session"));
    const auto listed = [](const std::string& folder, const std::string& name) {
        for (fs::directory_iterator it(folder), end; it != end; ++it) {
            if (it->path().filename() == name)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(listed(data("study"), "Session"));
    fs::copy_file(data("study\\Session\\pending\\job.db"), data("study\\Session\\job.db"));
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("Warning: ")) << result.out;
    EXPECT_EQ(std::string::npos, log().find("Session")) << log();
    EXPECT_EQ(std::vector<std::string>{}, TestSupport::listFiles(data("study\\Session")));
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// Deeper than MAX_PATH: every file name the program hands to the system, the database engine's
// among them, in the extended-length form. (Wine accepts long names without it, so this shows
// that form works, not that it is needed.)
TEST_F(WindowsProgram, MigratesADataDirectoryBeyondMaxPath) {
    std::string deep = sandbox_.root();
    while (deep.size() < MAX_PATH)
        deep += "\\" + std::string(60, 'd');
    fs::create_directories(deep);
    const std::string longDirectory = deep + "\\data";
    fs::rename(dataDirectory_, longDirectory);
    sandbox_.setDataDirectoryValue(longDirectory);
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(0u, result.fullExitCode) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("Migration finished successfully.\n")) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("\\\\?\\")) << "names are shown as given";
}

// The database engine takes full names of up to 1,040 bytes (260 characters of up to four bytes
// each in UTF-8). A data directory deeper than that fails with the name of the database and
// changes nothing.
TEST_F(WindowsProgram, ADataDirectoryTooDeepForTheDatabaseEngineChangesNothing) {
    std::string deep = sandbox_.root();
    while (deep.size() < 1100)
        deep += "\\" + std::string(100, 'd');
    fs::create_directories(deep);
    const std::string longDirectory = deep + "\\data";
    fs::rename(dataDirectory_, longDirectory);
    dataDirectory_ = longDirectory;
    sandbox_.setDataDirectoryValue(longDirectory);
    const auto before = snapshot();
    const ChildResult result = sandbox_.run({"m"});
    EXPECT_EQ(1023u, result.fullExitCode) << result.out;
    EXPECT_NE(std::string::npos, result.out.find(".db")) << result.out;
    auto after = snapshot();
    EXPECT_EQ(before, after);
    EXPECT_EQ(std::vector<std::string>{}, leftovers());
}

// The usage text names the program as it was started, read from the UTF-16 command line.
TEST_F(WindowsProgram, TheUsageTextNamesTheProgramInAnyLetters) {
    const std::string folder = sandbox_.root() + "\\N\xc3\xa1stroje \xce\xb1\xce\xb2";
    fs::create_directories(folder);
    const std::string program = folder + "\\migrator.exe";
    fs::copy_file(QELT_MIGRATOR_PATH, program);
    ChildOptions options = sandbox_.options({"h"});
    const ChildResult result = TestSupport::runChild(program, options);
    EXPECT_EQ(0u, result.fullExitCode);
    EXPECT_NE(std::string::npos, result.out.find(program + " [harmi]")) << result.out;
}

INPUT_RECORD keyEvent(WORD virtualKey, wchar_t character, BOOL pressed) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = pressed;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    event.Event.KeyEvent.uChar.UnicodeChar = character;
    return event;
}

// The interactive prompt's key read on a console: each key is read as one whole key event, an
// arrow or Escape gives '\0' and leaves nothing behind, a modifier alone is no key, Ctrl-C is
// read as a key, a character outside ASCII gives the first byte of its UTF-8 form (both halves
// of a surrogate pair read), and the console's input mode is given back after each read. Wine has
// a console only when started on a terminal (run by hand, see docs/windows.md); the test skips
// without one.
// The input buffer of the process's console, which is made when the process has none; none
// where no working console can be had (Wine without a display or a terminal).
HANDLE consoleInput() {
    const auto open = [] {
        return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    };
    HANDLE input = open();
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode))
        return input;
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    if (!AllocConsole())
        return INVALID_HANDLE_VALUE;
    input = open();
    if (input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode))
        return input;
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);
    return INVALID_HANDLE_VALUE;
}

TEST(WindowsConsole, EachKeyIsReadAsOneWholeKeyEvent) {
    const HANDLE input = consoleInput();
    if (input == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no working console here (Wine has one when started on a terminal)";
    const HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, input);
    DWORD mode = 0;
    GetConsoleMode(input, &mode);
    FlushConsoleInputBuffer(input);
    const std::vector<INPUT_RECORD> typed = {
        keyEvent(VK_UP, 0, TRUE),          keyEvent(VK_UP, 0, FALSE),
        keyEvent(VK_SHIFT, 0, TRUE),       keyEvent(VK_ESCAPE, 0x1B, TRUE), keyEvent(VK_ESCAPE, 0x1B, FALSE),
        keyEvent(VK_CONTROL, 0, TRUE),     keyEvent('C', 0x03, TRUE),
        keyEvent('E', 0xE9, TRUE),         keyEvent(VK_PACKET, 0xD83D, TRUE), keyEvent(VK_PACKET, 0xDE00, TRUE),
        keyEvent('M', L'm', TRUE),         keyEvent(VK_F1, 0, TRUE),        keyEvent('X', L'x', TRUE)};
    // Typed with processed input off, so that the console takes Ctrl-C for a key, not a signal.
    SetConsoleMode(input, 0);
    DWORD written = 0;
    const bool typedIn = WriteConsoleInputW(input, typed.data(), static_cast<DWORD>(typed.size()), &written);
    SetConsoleMode(input, mode);
    ASSERT_TRUE(typedIn);
    Migration::ConsoleKeys keys;
    // The last key comes right after the ones before it: nothing of them was left.
    for (const char expected : {'\0', '\0', '\x03', '\xC3', '\xF0', 'm', '\0', 'x'}) {
        EXPECT_EQ(expected, keys.readKey());
        DWORD after = 0;
        EXPECT_TRUE(GetConsoleMode(input, &after) && after == mode) << after;
    }
    SetStdHandle(STD_INPUT_HANDLE, standardInput);
    CloseHandle(input);
}

// The progress line switches the console's terminal processing on for its write and gives the
// console its mode back after it. Skips without a console, as the test above.
TEST(WindowsConsole, TheProgressLineLeavesTheConsoleModeAsItWas) {
    const HANDLE input = consoleInput();
    if (input == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "no working console here (Wine has one when started on a terminal)";
    CloseHandle(input);
    const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(output, &mode));
    ASSERT_TRUE(SetConsoleMode(output, mode & ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_PROCESSING)));
    GetConsoleMode(output, &mode);
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(output), 0);
    const std::string line = "\r\x1b[Kprogress\r\x1b[K";
    const std::ptrdiff_t written = Migration::Terminal::write(descriptor, line.data(), line.size());
    EXPECT_EQ(static_cast<std::ptrdiff_t>(line.size()), written);
    DWORD after = 0;
    EXPECT_TRUE(GetConsoleMode(output, &after));
    EXPECT_EQ(mode, after);
    _close(descriptor);
}

// One resource of the built program, empty when it has none.
std::string resource(const std::string& program, LPCWSTR type) {
    const HMODULE module = LoadLibraryExW(fs::path(program).wstring().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr)
        return std::string();
    std::string bytes;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), type)) {
        const HGLOBAL loaded = LoadResource(module, found);
        bytes.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return bytes;
}

bool containsUtf16(const std::string& bytes, const std::string& ascii) {
    std::string units;
    for (char c : ascii)
        units += std::string{c, '\0'};
    return bytes.find(units) != std::string::npos;
}

// The manifest that keeps Windows from virtualising the program's files and registry and
// declares it long-path aware, and the version the file's properties show.
TEST(WindowsResources, TheProgramCarriesItsManifestAndVersion) {
    const std::string manifest = resource(QELT_MIGRATOR_PATH, MAKEINTRESOURCEW(24));
    EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\"")) << manifest;
    EXPECT_NE(std::string::npos, manifest.find(">true</longPathAware>")) << manifest;
    EXPECT_NE(std::string::npos, manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")) << manifest;

    const std::string version = resource(QELT_MIGRATOR_PATH, MAKEINTRESOURCEW(16));
    const std::string signature = "\xbd\x04\xef\xfe";
    const std::size_t fixed = version.find(signature);
    ASSERT_NE(std::string::npos, fixed);
    VS_FIXEDFILEINFO info{};
    ASSERT_LE(fixed + sizeof info, version.size());
    std::memcpy(&info, version.data() + fixed, sizeof info);
    const DWORD major13 = 13u << 16;
    EXPECT_EQ(major13, info.dwFileVersionMS);
    EXPECT_EQ(0u, info.dwFileVersionLS);
    EXPECT_EQ(major13, info.dwProductVersionMS);
    for (const char* text : {"13.0.0.0", "Qelt service data migrator", "migrator.exe", "Quorlin Software"})
        EXPECT_TRUE(containsUtf16(version, text)) << text;
}

} // namespace
