#pragma once
// How much freed memory the C library keeps for the next database. A run upgrades thousands of
// small databases one after another, each taking and freeing about the same memory; a C library
// that hands the free top of its heap back to the system at every close makes the system clear
// those pages again for the next database. One source per platform implements it.

#include <cstddef>

namespace Sqlite {

// Lets the C library keep up to bytes of freed memory at the top of its heap instead of handing
// it back to the system at once (glibc: M_TRIM_THRESHOLD); nothing where it has no such setting.
// Never throws.
void keepFreedMemory(std::size_t bytes) noexcept;

} // namespace Sqlite
