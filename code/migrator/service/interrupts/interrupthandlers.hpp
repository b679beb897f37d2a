#pragma once
// The platform's handlers of the interrupts (interrupts.hpp): each only sets the flag given.

#include <atomic>

namespace Migration::InterruptHandlers {

// Makes each interrupt set flag instead of ending the process. Never throws.
void install(std::atomic<bool>& flag) noexcept;

// Gives the interrupts their previous handling back. Never throws.
void uninstall() noexcept;

} // namespace Migration::InterruptHandlers
