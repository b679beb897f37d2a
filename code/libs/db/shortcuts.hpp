#pragma once
// Running an upgrade script on a working copy faster, with exactly the result of the script
// alone. Each speed-up is taken only for a closed list of forms whose equality is evident; the
// engine decides what the script and the triggers it fires do (see scriptanalysis.hpp), and any
// other script simply runs as written:
// - a leading "DELETE FROM t WHERE condition" is done ahead in batches of rows, in rowid order
//   from the lowest rowid, with memory that stays flat (the engine would first collect every row
//   to delete), when the deletion cannot depend on the order of the rows: the condition and every
//   statement the deletion fires, transitively, read only the row at hand (no function, no
//   subquery, no RAISE or constraint that could stop or skip a row), every fired statement is a
//   DELETE, no table is deleted from again below its own deletion, and foreign keys are off;
// - the indexes of a table that the script renames and later drops are dropped first, so the
//   rows it deletes are not taken out of each of them one by one, when before the rename the
//   script only does such a deletion on the table (or drops its triggers), after it only reads
//   the renamed table directly, neither through nor into an index (none holds every column read,
//   key and non-key columns alike), and the whole script and everything it fires still compile
//   without them;
// - the lookups by column that those fired DELETEs make get a temporary index, dropped again
//   before the script's VACUUM, when nothing else in the script touches the table.

#include "libs/db/sqlitedb.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Sqlite {

// A deletion done ahead: DELETE FROM table WHERE condition.
struct DeleteAhead {
    std::string table;
    std::string condition;
};

// The speed-ups found for a script on a database.
struct Shortcuts {
    std::vector<std::string> discardedIndexes;
    std::optional<DeleteAhead> deleteAhead;
    // (table, column) pairs given a temporary index.
    std::vector<std::pair<std::string, std::string>> lookups;
    // Where the script's first VACUUM statement begins; the script's size when it has none.
    std::size_t compactionBegins = 0;
};

// The speed-ups of the script on the database as it is now; none when the engine cannot follow
// the script on a copy of the schema. Throws when the database's schema cannot be read.
Shortcuts findShortcuts(Connection& database, const std::string& script);

// The speed-ups found for one script on the databases of a run, so that many databases of one
// schema (the job databases) are examined once and not each on its own copy of the schema. What
// findShortcuts finds depends only on the script, on the connection's settings that change what
// statements mean, on the schema and, for the indexes dropped ahead alone, on the statistics (by
// which the planner decides whether a statement reads a table through an index); so that is what
// tells one database from another here. Holds the speed-ups of the last few schemas met.
class ShortcutMemory {
public:
    // findShortcuts of the script on the database, taken from an earlier database with the same
    // script, settings and schema when there is one: whole when that one had the same statistics,
    // without the indexes dropped ahead otherwise. Throws what findShortcuts throws.
    Shortcuts find(Connection& database, const std::string& script);

private:
    struct Found {
        std::string key;
        std::string statistics;
        Shortcuts shortcuts;
    };
    // The most recently met first.
    std::deque<Found> found_;
};

// Deletes the rows of the deletion in one transaction, in rowid order from the lowest rowid, in
// batches of at most batchRows rows. Returns the number of rows of the table deleted. Throws the
// engine's failures.
std::uint64_t deleteAheadInBatches(Connection& database, const DeleteAhead& deletion,
                                   std::uint32_t batchRows = 16384);

// Runs the script with the execute of the connection, helped by its findShortcuts: the
// discarded indexes dropped, the lookup indexes made, the deletion done ahead (in batches of
// batchRows rows), then the script up to its VACUUM, the lookup indexes dropped, and the rest of
// the script. Failures are those of the script (or of the help) as execute throws them.
void runWithShortcuts(Connection& database, const std::string& script, std::uint32_t batchRows = 16384);
// The same with the speed-ups taken from the memory (ShortcutMemory::find).
void runWithShortcuts(Connection& database, const std::string& script, ShortcutMemory& memory,
                      std::uint32_t batchRows = 16384);

} // namespace Sqlite
