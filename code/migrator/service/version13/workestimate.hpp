#pragma once
// The work of the steps on one database, planned before the first step for the run's share done
// and time left: estimated from what the database holds, its bytes and the rows and indexes of
// each table, since the upgrade scripts copy, index and compact tables row by row.

#include "migrator/service/framework/runestimate.hpp"

#include <string>

namespace Migration {

// The engine instructions between two progress ticks of a working copy's statements.
inline constexpr int instructionsPerTick = 100000;

// The work of migrating the existing database at path: its size as the bytes copied, and the
// ticks of the statements estimated from its tables, times slowness for a conversion that takes
// that much longer per instruction than an upgrade script (the deleted jobs' row by row
// conversion). A database that cannot be read (locked, damaged), and a small one (below 1 MiB,
// which is not opened), gets ticks estimated from its size alone. Reads only; never throws.
FileWork databaseWork(const std::string& path, double slowness = 1) noexcept;

// The slowness of the conversion of the deleted-jobs database (see databaseWork).
inline constexpr double deletedJobsSlowness = 10;

} // namespace Migration
