/*
 * Holds one process-wide flag that the platform handlers set. A Catcher clears it and hooks the
 * handlers, and stopIfRequested throws Exceptions::Interrupted once the flag is set.
 */
#include "migrator/service/interrupts/interrupts.hpp"

#include "migrator/service/exceptions/exceptions.hpp"
#include "migrator/service/interrupts/interrupthandlers.hpp"

#include <atomic>

namespace Migration::Interrupts {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

} // namespace

Catcher::Catcher() {
    // Cleared before the handlers are installed, so an interrupt caught by an earlier Catcher is
    // forgotten.
    interrupted = false;
    InterruptHandlers::install(interrupted);
}

Catcher::~Catcher() {
    InterruptHandlers::uninstall();
}

bool requested() noexcept {
    return interrupted;
}

void stopIfRequested() {
    if (requested())
        BOOST_THROW_EXCEPTION(Exceptions::Interrupted());
}

} // namespace Migration::Interrupts
