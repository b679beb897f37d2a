// The POSIX interrupts: SIGINT, SIGTERM and SIGHUP set the flag. SA_RESTART lets the calls that
// a signal meets go on, so that no file operation fails because of it.

#include "migrator/service/interrupts/interrupthandlers.hpp"

#include <signal.h>

namespace Migration::InterruptHandlers {

namespace {

const int signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[sizeof(signals) / sizeof(signals[0])];
std::atomic<bool>* target = nullptr;

void onSignal(int) {
    target->store(true);
}

} // namespace

void install(std::atomic<bool>& flag) noexcept {
    target = &flag;
    struct sigaction action {};
    action.sa_handler = &onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t index = 0; index < sizeof(signals) / sizeof(signals[0]); ++index)
        ::sigaction(signals[index], &action, &previous[index]);
}

void uninstall() noexcept {
    for (std::size_t index = 0; index < sizeof(signals) / sizeof(signals[0]); ++index)
        ::sigaction(signals[index], &previous[index], nullptr);
}

} // namespace Migration::InterruptHandlers
