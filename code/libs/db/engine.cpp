#include "libs/db/engine.hpp"

#include "libs/db/freedmemory.hpp"

#include <sqlite3.h>

#include <cstddef>
#include <mutex>

namespace Sqlite {

namespace {

// Several times what a small database takes and frees; it changes what stays held after a large
// database, never the peak.
constexpr std::size_t freedMemoryKept = 16 * 1024 * 1024;

} // namespace

void prepareEngine() noexcept
{
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        keepFreedMemory(freedMemoryKept);
    });
}

} // namespace Sqlite
