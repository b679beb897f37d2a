#include "libs/db/engine.hpp"

#include <sqlite3.h>

#include <mutex>

namespace Sqlite {

void prepareEngine() noexcept
{
    static std::once_flag prepared;
    std::call_once(prepared, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

} // namespace Sqlite
