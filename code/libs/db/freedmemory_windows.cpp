// Windows: the C runtime's heap decides by itself when to give freed pages back; there is
// nothing to set.

#include "libs/db/freedmemory.hpp"

namespace Sqlite {

void keepFreedMemory(std::size_t /*bytes*/) noexcept {}

} // namespace Sqlite
