/*
 * Runs the migrator's interactive mode "i" with its standard input on a pseudo-terminal slave, and
 * checks how the prompt reads keys. Each test builds a sandbox, points the registry file and
 * common application data variables into it, and starts the child. It then waits for the prompt
 * and polls the slave's local modes until ICANON clears before typing. The first test checks that
 * a key needs no Enter and is not echoed, that Ctrl-C ends the program with 0, and that the modes
 * come back afterwards; the second checks that escape-sequence keys are consumed whole.
 */
#include "e2e/transcript.hpp"

#include "support/childprocess.hpp"
#include "support/migratorsandbox.hpp"
#include "support/pseudoterminal.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TestSupport::PseudoTerminal;

// Bounds every wait: the polling loops run up to hangGuardSeconds * 1000 sleeps of 1 ms, about 60
// seconds.
const int hangGuardSeconds = 60;

TEST(TerminalTest, KeysAreReadWithoutEnterAndWithoutEchoAndTheTerminalIsRestored) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    const tcflag_t before = terminal.localModes();
    ASSERT_TRUE(before & ICANON);
    ASSERT_TRUE(before & ECHO);

    TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
    TestSupport::ChildOptions options;
    options.arguments = {"i"};
    options.environment["QELT_REGISTRY_FILE"] = sandbox.registryFile();
    options.environment["QELT_COMMON_APPDATA"] = sandbox.allUsersFolder();
    options.workingDirectory = sandbox.workingDirectory();
    options.inputDescriptor = terminal.slave();
    TestSupport::RunningChild child(QELT_MIGRATOR_PATH, options);

    ASSERT_TRUE(child.waitForOutput(E2e::prompt, hangGuardSeconds));
    // The program switches the terminal for the read once the prompt is out.
    for (int tries = 0; (terminal.localModes() & ICANON) && tries < hangGuardSeconds * 1000; ++tries)
        ::usleep(1000);
    EXPECT_FALSE(terminal.localModes() & ICANON);
    EXPECT_FALSE(terminal.localModes() & ECHO);
    terminal.type("h");
    ASSERT_TRUE(child.waitForOutput(E2e::help(QELT_MIGRATOR_PATH) + E2e::prompt, hangGuardSeconds));
    // The next prompt switches the modes again, so the test waits once more; the Ctrl-C must reach
    // the program's read, not the terminal's line handling.
    for (int tries = 0; (terminal.localModes() & ICANON) && tries < hangGuardSeconds * 1000; ++tries)
        ::usleep(1000);
    // Ctrl-C is a key like any other here: it ends the prompt and the program exits normally.
    terminal.type("\x03");
    const TestSupport::ChildResult result = child.finish();

    EXPECT_EQ(0, result.exitCode);
    // Echo is off, so each key in the output comes from the program itself, followed by two
    // newlines.
    EXPECT_EQ(E2e::banner + E2e::prompt + "h\n\n" + E2e::help(QELT_MIGRATOR_PATH) + E2e::prompt + "\x03\n\n",
              result.out);
    EXPECT_EQ("", terminal.received());
    // Comparing with the modes taken before the child started shows that the program restored them
    // on exit.
    EXPECT_EQ(before, terminal.localModes());
}

// What is left in the terminal's input for the next program that reads it.
std::string unreadInput(int slave) {
    termios modes{};
    ::tcgetattr(slave, &modes);
    // Clearing ICANON and setting VMIN and VTIME to 0 makes read return at once, with 0 once the
    // input is empty. Even a partial line without a newline is returned instead of blocking.
    termios raw = modes;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(slave, TCSANOW, &raw);
    std::string text;
    char buffer[64];
    // Stops on 0 (nothing left) or -1.
    for (ssize_t got; (got = ::read(slave, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::tcsetattr(slave, TCSANOW, &modes);
    return text;
}

TEST(TerminalTest, AKeySentAsAnEscapeSequenceIsReadWholeAndEndsThePrompt) {
    // These are escape-led keys of different lengths, from a lone ESC up to five bytes.
    const char* const keys[] = {"\033[A", "\033", "\033OP", "\033[15~", "\033x"};
    // Each key gets its own terminal and sandbox, so bytes one key leaves cannot reach the next.
    for (const std::string key : keys) {
        PseudoTerminal terminal;
        ASSERT_TRUE(terminal.valid());
        TestSupport::MigratorSandbox sandbox(QELT_MIGRATOR_PATH);
        TestSupport::ChildOptions options;
        options.arguments = {"i"};
        options.environment["QELT_REGISTRY_FILE"] = sandbox.registryFile();
        options.environment["QELT_COMMON_APPDATA"] = sandbox.allUsersFolder();
        options.workingDirectory = sandbox.workingDirectory();
        options.inputDescriptor = terminal.slave();
        TestSupport::RunningChild child(QELT_MIGRATOR_PATH, options);
        ASSERT_TRUE(child.waitForOutput(E2e::prompt, hangGuardSeconds));
        for (int tries = 0; (terminal.localModes() & ICANON) && tries < hangGuardSeconds * 1000; ++tries)
            ::usleep(1000);
        terminal.type(key);
        const TestSupport::ChildResult result = child.finish();

        EXPECT_EQ(0, result.exitCode);
        // Whatever its length, a key sent as an escape sequence shows as a single '\0' byte.
        EXPECT_EQ(E2e::banner + E2e::prompt + std::string(1, '\0') + "\n\n", result.out);
        // substr(1) drops the ESC byte so the failure message stays printable.
        EXPECT_EQ("", unreadInput(terminal.slave())) << "left for the shell after " << key.substr(1);
    }
}

} // namespace
