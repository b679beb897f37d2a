// An interrupt (a POSIX signal) while a catcher lives is only recorded, and a new catcher forgets
// it.
#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/interrupts/interrupts.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

namespace Interrupts = Migration::Interrupts;

TEST(Interrupts, EachSignalIsRecordedUntilTheNextCatcher) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const Interrupts::Catcher catcher;
        // A broken pipe of the console output neither ends the run nor interrupts it.
        std::raise(SIGPIPE);
        EXPECT_FALSE(Interrupts::requested());
        EXPECT_NO_THROW(Interrupts::stopIfRequested());
        std::raise(signal);
        EXPECT_TRUE(Interrupts::requested());
        try {
            Interrupts::stopIfRequested();
            ADD_FAILURE() << "no exception";
        } catch (const Migration::Exceptions::Interrupted& e) {
            EXPECT_EQ("The migration was interrupted before any file of the service was replaced; nothing was changed",
                      std::string(e.what()));
        }
    }
}

} // namespace
