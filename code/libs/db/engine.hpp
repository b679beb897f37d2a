#pragma once
// The engine's process-wide settings, which it accepts only before it first starts: made once,
// by the first connection or file system layer this library asks for.

namespace Sqlite {

// Turns off the engine's count of the memory it holds. The count takes a lock around every
// allocation and release, a sixth of the work of upgrading a small database, and the program
// asks for it nowhere (no heap limit, no memory status). Does nothing once the engine has
// started. Also lets the C library keep what a database freed for the next one
// (keepFreedMemory). Never throws.
void prepareEngine() noexcept;

} // namespace Sqlite
