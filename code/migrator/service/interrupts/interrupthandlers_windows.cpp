// The Windows interrupts: a console control handler (SetConsoleCtrlHandler) sets the flag for
// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down. The system runs the
// handler in a thread of its own. For the last three it ends the process as soon as the handler
// returns (or when its time is up), so that handler does not return: the run goes on to its next
// safe point, or completes the swap, within the time the system allows.

#include "migrator/service/interrupts/interrupthandlers.hpp"

#include <windows.h>

namespace Migration::InterruptHandlers {

namespace {

std::atomic<bool>* target = nullptr;

BOOL WINAPI onControl(DWORD type) {
    target->store(true);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

void install(std::atomic<bool>& flag) noexcept {
    target = &flag;
    SetConsoleCtrlHandler(&onControl, TRUE);
}

void uninstall() noexcept {
    SetConsoleCtrlHandler(&onControl, FALSE);
}

} // namespace Migration::InterruptHandlers
