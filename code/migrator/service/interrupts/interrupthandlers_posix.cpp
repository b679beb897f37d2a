// The POSIX interrupts: SIGINT, SIGTERM and SIGHUP set the flag. SA_RESTART lets the calls that
// a signal meets go on, so that no file operation fails because of it. SIGPIPE is ignored
// meanwhile: the Ctrl-C that ends the reader of a pipeline the console output goes into (tee)
// must not end the run at its next report; those reports then fail, and the log keeps them.

#include "migrator/service/interrupts/interrupthandlers.hpp"

#include <signal.h>

namespace Migration::InterruptHandlers {

namespace {

const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
const std::size_t signalCount = sizeof(signals) / sizeof(signals[0]);
struct sigaction previous[signalCount];
std::atomic<bool>* target = nullptr;

void onSignal(int) {
    target->store(true);
}

} // namespace

void install(std::atomic<bool>& flag) noexcept {
    target = &flag;
    for (std::size_t index = 0; index < signalCount; ++index) {
        struct sigaction action {};
        action.sa_handler = signals[index] == SIGPIPE ? SIG_IGN : &onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signals[index], &action, &previous[index]);
    }
}

void uninstall() noexcept {
    for (std::size_t index = 0; index < signalCount; ++index)
        ::sigaction(signals[index], &previous[index], nullptr);
}

} // namespace Migration::InterruptHandlers
