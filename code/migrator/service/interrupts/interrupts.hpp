#pragma once
// The administrator's interrupts of a migration: Ctrl-C, Ctrl-Break and closing the console on
// Windows, SIGINT, SIGTERM and SIGHUP on POSIX. While a Catcher lives, an interrupt does not end
// the process; it is only recorded, and the run asks at its safe points whether one came: before
// the swap it stops there, from the first rename of the swap until the record is committed it
// goes on, so that the data is never left half replaced.

namespace Migration::Interrupts {

// Catches the interrupts for its lifetime (one at a time) and forgets those of an earlier one;
// the previous handling comes back when it ends. Never throws.
class Catcher {
public:
    Catcher();
    ~Catcher();
    Catcher(const Catcher&) = delete;
    Catcher& operator=(const Catcher&) = delete;
};

// True when an interrupt came while a Catcher lived. Safe from any thread. Never throws.
bool requested() noexcept;

// Throws Exceptions::Interrupted when requested(): a safe point before the swap.
void stopIfRequested();

} // namespace Migration::Interrupts
