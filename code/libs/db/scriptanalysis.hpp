#pragma once
// What an SQL script does, as the engine itself compiles it: the statements it splits the
// script into and, for each, every table it reads and writes, every function it calls and every
// trigger it enters, transitively. The script runs statement by statement on an in-memory copy
// of the database's schema (no rows), so each statement is compiled against the schema as the
// statements before it left it; the engine's authorizer records the accesses. Nothing is parsed
// here: the engine decides what each statement means.

#include "libs/db/sqlitedb.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Sqlite {

enum class Action {
    Read,        // a column of a table
    Insert,      // rows into a table
    Update,      // a column of a table
    Delete,      // rows of a table
    Function,    // a call of a function
    Select,      // a SELECT, a subquery included
    Transaction, // BEGIN, COMMIT or ROLLBACK
    AlterTable,  // ALTER TABLE of a table
    DropTable,   // DROP TABLE of a table
    DropTrigger, // DROP TRIGGER of a trigger on a table
    Other        // anything else (schema changes, pragmas, ...)
};

// One access the engine checked while compiling a statement.
struct Access {
    Action action;
    // The table concerned (the function for Function); for Other the second name the engine
    // reported, else the first; may be empty.
    std::string name;
    // The column for Read and Update; the trigger for DropTrigger.
    std::string column;
    // The inner-most trigger or view whose body makes the access; empty for the statement itself.
    std::string within;
    // The table of that trigger; empty for the statement itself and for a view.
    std::string withinTable;
};

// One statement of a script as the engine compiled it.
struct StatementAnalysis {
    // Where the statement's text lies in the script: from begin (blanks and comments before it
    // included) to end (its ";" included).
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<Access> accesses;
    // Its program, or one of the triggers it fires, can end the statement or skip a row on its
    // own: a RAISE or a constraint check.
    bool mayStop = false;
    // It is a VACUUM.
    bool vacuums = false;
    // The indexes whose b-trees its programs open for reading.
    std::vector<std::string> indexesRead;
    // For a table it renames, the table's new name.
    std::string renamedTo;
};

// The statements of the script with their accesses, in order. Empty when the script cannot be
// followed on a copy of the schema: a statement that fails there, or a schema the engine does
// not let be copied (the script then runs as written, with no help). With dropFirst, those
// indexes are dropped from the copy before the script, and every view is compiled once after
// that: the script is followed only if everything still compiles. The copy keeps the
// connection's legacy_alter_table, foreign_keys and recursive_triggers settings and its
// sqlite_stat1 rows, so the engine plans each statement as it would on the database. Throws
// only when the database's own schema cannot be read.
std::optional<std::vector<StatementAnalysis>> analyseScript(Connection& database, const std::string& script,
                                                            const std::vector<std::string>& dropFirst = {});

// Whether the two names name the same object (names compare without regard to ASCII case).
bool sameName(const std::string& a, const std::string& b);

} // namespace Sqlite
