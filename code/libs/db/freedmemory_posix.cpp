// POSIX: glibc's own setting; other C libraries keep their defaults.

#include "libs/db/freedmemory.hpp"

#include <climits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Sqlite {

void keepFreedMemory(std::size_t bytes) noexcept
{
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

} // namespace Sqlite
