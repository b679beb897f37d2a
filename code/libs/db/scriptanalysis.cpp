/*
 * Follows a script on an in-memory copy that holds the database's settings, schema and statistics
 * but no rows. analyseScript builds the copy, optionally drops indexes from it, then installs
 * record as its authorizer. Each statement is compiled while a Recorder points at that statement's
 * access list, listed with EXPLAIN, and run so that the next statement compiles against the
 * changed schema. A failure at any step yields nullopt, never a partial list.
 */
#include "libs/db/scriptanalysis.hpp"

#include "libs/db/queries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <memory>
#include <utility>

namespace Sqlite {

namespace {

// Finalizes compiled statements when they leave scope, so early returns leave none open on the
// copy.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Compiled = std::unique_ptr<sqlite3_stmt, Finalize>;

using TriggerTables = std::map<std::string, std::string>;

std::string lowerCase(std::string name)
{
    // Passing each byte as unsigned char keeps tolower defined for bytes above 127.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

std::string textOf(const char* value)
{
    return value ? std::string(value) : std::string();
}

// Where the authorizer puts what it is asked while a statement of the script compiles; nothing
// is recorded while accesses is null (the copy's own queries, the statements running).
struct Recorder {
    std::vector<Access>* accesses = nullptr;
    // Trigger names in lower case, mapped to their table, so an access inside a trigger body can
    // be tagged with the table the trigger is on.
    TriggerTables triggerTables;
};

Action actionOf(int code)
{
    switch (code) {
    case SQLITE_READ:
        return Action::Read;
    case SQLITE_INSERT:
        return Action::Insert;
    case SQLITE_UPDATE:
        return Action::Update;
    case SQLITE_DELETE:
        return Action::Delete;
    case SQLITE_FUNCTION:
        return Action::Function;
    case SQLITE_SELECT:
        return Action::Select;
    case SQLITE_TRANSACTION:
        return Action::Transaction;
    case SQLITE_ALTER_TABLE:
        return Action::AlterTable;
    case SQLITE_DROP_TABLE:
        return Action::DropTable;
    case SQLITE_DROP_TRIGGER:
        return Action::DropTrigger;
    default:
        return Action::Other;
    }
}

Access accessOf(int code, const char* first, const char* second, const char* within)
{
    Access access{actionOf(code), textOf(first), std::string(), textOf(within), std::string()};
    switch (access.action) {
    case Action::Read:
    case Action::Update:
        access.column = textOf(second);
        break;
    case Action::Function:
    case Action::AlterTable:
        access.name = textOf(second);
        break;
    case Action::DropTrigger:
        // For DROP TRIGGER the engine reports the trigger first and its table second, so the two
        // are swapped into column and name.
        access.column = access.name;
        access.name = textOf(second);
        break;
    case Action::Other:
        if (second)
            access.name = second;
        break;
    default:
        break;
    }
    return access;
}

int record(void* context, int code, const char* first, const char* second, const char*, const char* within) noexcept
{
    auto& recorder = *static_cast<Recorder*>(context);
    if (!recorder.accesses)
        return SQLITE_OK;
    // Nothing may throw back into the engine. A failure to record denies the access instead, which
    // fails the compile and with it the whole analysis.
    try {
        Access access = accessOf(code, first, second, within);
        const auto trigger = recorder.triggerTables.find(lowerCase(access.within));
        if (trigger != recorder.triggerTables.end())
            access.withinTable = trigger->second;
        recorder.accesses->push_back(std::move(access));
        return SQLITE_OK;
    } catch (...) {
        return SQLITE_DENY;
    }
}

bool succeeds(sqlite3* copy, const std::string& sql)
{
    return sqlite3_exec(copy, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The statistics rows of the database, so the copy's planner decides as the database's would.
bool copyStatistics(Connection& database, Connection& copy)
{
    // Without sqlite_stat1 in the database, the copy plans without statistics, just as the
    // database would.
    if (rows(database, "SELECT 1 FROM sqlite_master WHERE name='sqlite_stat1'", {}, 1).empty())
        return true;
    sqlite3* engine = copy.connectionHandle().con();
    // ANALYZE on sqlite_schema gives the copy an sqlite_stat1 table, and the DELETE clears
    // whatever that wrote, so only the database's rows remain.
    if (!succeeds(engine, "ANALYZE sqlite_schema;DELETE FROM sqlite_stat1;"))
        return false;
    // An empty idx goes back in as NULL, the form the engine gives a table's own statistics row.
    auto insert = copy.prepare("INSERT INTO sqlite_stat1 VALUES(?1, NULLIF(?2, ''), ?3)", false);
    for (const auto& row : rows(database, "SELECT tbl, idx, stat FROM sqlite_stat1", {}, 3)) {
        for (const std::string& value : row)
            bindNext(*insert, value);
        insert->step();
    }
    // A second ANALYZE of sqlite_schema makes the engine load the inserted rows for its planner.
    return succeeds(engine, "ANALYZE sqlite_schema;");
}

// The database's settings that change what statements mean, its schema (the engine's own
// objects aside) and its statistics, on the empty copy.
bool copySchema(Connection& database, Connection& copy)
{
    sqlite3* engine = copy.connectionHandle().con();
    // These settings are copied first because they change what the script's statements do; a
    // setting the database does not report fails the copy.
    for (const char* setting : {"legacy_alter_table", "foreign_keys", "recursive_triggers"}) {
        const auto value = rows(database, std::string("PRAGMA ") + setting, {}, 1);
        if (value.empty() || !succeeds(engine, std::string("PRAGMA ") + setting + "=" + value[0][0] + ";"))
            return false;
    }
    // Tables come before indexes and views, and those before triggers, so each object finds what
    // it refers to; rowid keeps the creation order within each kind.
    const auto objects = rows(database,
                              "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
                              "ESCAPE '\\' ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 "
                              "WHEN 'view' THEN 2 ELSE 3 END, rowid",
                              {}, 1);
    for (const auto& object : objects) {
        if (!succeeds(engine, object[0]))
            return false;
    }
    return copyStatistics(database, copy);
}

// Drops the indexes from the copy; false when one is missing or a view no longer compiles.
bool dropIndexes(Connection& copy, const std::vector<std::string>& indexes)
{
    sqlite3* engine = copy.connectionHandle().con();
    for (const std::string& index : indexes) {
        if (!succeeds(engine, "DROP INDEX " + quotedName(index) + ";"))
            return false;
    }
    // With nothing dropped, no view can have changed, so recompiling the views is skipped.
    if (indexes.empty())
        return true;
    // A view that names a dropped index, for example with INDEXED BY, no longer prepares, and that
    // rejects the whole analysis.
    for (const auto& view : rows(copy, "SELECT name FROM sqlite_master WHERE type='view'", {}, 1)) {
        sqlite3_stmt* raw = nullptr;
        const std::string sql = "SELECT * FROM " + quotedName(view[0]);
        const int code = sqlite3_prepare_v2(engine, sql.c_str(), -1, &raw, nullptr);
        Compiled statement(raw);
        if (code != SQLITE_OK)
            return false;
    }
    return true;
}

TriggerTables triggerTables(Connection& copy)
{
    TriggerTables tables;
    for (const auto& trigger : rows(copy, "SELECT name, tbl_name FROM sqlite_master WHERE type='trigger'", {}, 2))
        tables[lowerCase(trigger[0])] = trigger[1];
    return tables;
}

std::string rootPage(Connection& copy, const std::string& type, const std::string& name)
{
    const auto found = rows(copy, "SELECT rootpage FROM sqlite_master WHERE type=? AND name=?", {type, name}, 1);
    return found.empty() ? std::string() : found[0][0];
}

// What the statement's program and those of the triggers it fires do, from the engine's listing
// of them: RAISE and constraint checks, VACUUM, the indexes read.
bool inspectProgram(Connection& copy, const std::string& sql, StatementAnalysis& analysis)
{
    sqlite3_stmt* raw = nullptr;
    const std::string explain = "EXPLAIN " + sql;
    const int code = sqlite3_prepare_v2(copy.connectionHandle().con(), explain.c_str(), -1, &raw, nullptr);
    Compiled listing(raw);
    if (code != SQLITE_OK || !listing)
        return false;
    std::vector<std::string> roots;
    while (sqlite3_step(listing.get()) == SQLITE_ROW) {
        const std::string opcode = textOf(reinterpret_cast<const char*>(sqlite3_column_text(listing.get(), 1)));
        const sqlite3_int64 p1 = sqlite3_column_int64(listing.get(), 2);
        const sqlite3_int64 p2 = sqlite3_column_int64(listing.get(), 3);
        const sqlite3_int64 p3 = sqlite3_column_int64(listing.get(), 4);
        // A Halt with a nonzero error code or conflict action, or a HaltIfNull, is how RAISE and
        // failing constraints end a statement; a Halt with zeros is the normal end.
        if ((opcode == "Halt" && (p1 != 0 || p2 != 0)) || opcode == "HaltIfNull")
            analysis.mayStop = true;
        analysis.vacuums = analysis.vacuums || opcode == "Vacuum";
        // p3 is the database number, 0 for main, and p2 is the root page of the opened b-tree,
        // whether table or index; only index roots match a name below.
        if (opcode == "OpenRead" && p3 == 0)
            roots.push_back(std::to_string(p2));
    }
    if (sqlite3_reset(listing.get()) != SQLITE_OK)
        return false;
    for (const std::string& root : roots) {
        for (const auto& index : rows(copy, "SELECT name FROM sqlite_master WHERE type='index' AND rootpage=?",
                                      {root}, 1))
            analysis.indexesRead.push_back(index[0]);
    }
    return true;
}

bool runToEnd(sqlite3_stmt* statement)
{
    int code = SQLITE_ROW;
    // On the row-less copy, the statement runs for its effect on the schema; any outcome other
    // than SQLITE_DONE counts as a failure.
    while (code == SQLITE_ROW)
        code = sqlite3_step(statement);
    return code == SQLITE_DONE;
}

// The new name of the table whose b-tree had the root page before.
std::string tableAt(Connection& copy, const std::string& root)
{
    const auto found = rows(copy, "SELECT name FROM sqlite_master WHERE type='table' AND rootpage=?", {root}, 1);
    return found.empty() ? std::string() : found[0][0];
}

} // namespace

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && lowerCase(a) == lowerCase(b);
}

std::optional<std::vector<StatementAnalysis>> analyseScript(Connection& database, const std::string& script,
                                                            const std::vector<std::string>& dropFirst)
{
    // sqlite3_prepare_v2 takes the length as an int, so a longer script cannot be passed to it.
    if (script.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    // Declared before copy so that it is destroyed after the connection that holds it as
    // authorizer context.
    Recorder recorder;
    Connection copy(inMemory, true);
    sqlite3* engine = copy.connectionHandle().con();
    if (!copySchema(database, copy) || !dropIndexes(copy, dropFirst))
        return std::nullopt;
    sqlite3_set_authorizer(engine, record, &recorder);
    std::vector<StatementAnalysis> statements;
    const char* const start = script.c_str();
    const char* const stop = start + script.size();
    for (const char* at = start; at < stop;) {
        StatementAnalysis analysis;
        // Re-read for each statement, because earlier statements may have created or dropped
        // triggers.
        recorder.triggerTables = triggerTables(copy);
        // Set only around the prepare, so the EXPLAIN, the run and the schema queries that follow
        // add nothing to this statement.
        recorder.accesses = &analysis.accesses;
        sqlite3_stmt* raw = nullptr;
        const char* tail = stop;
        const int code = sqlite3_prepare_v2(engine, at, static_cast<int>(stop - at), &raw, &tail);
        recorder.accesses = nullptr;
        Compiled statement(raw);
        if (code != SQLITE_OK)
            return std::nullopt;
        // A null statement with SQLITE_OK means the text up to tail held only blanks or comments;
        // a tail that did not move ends the loop instead of spinning.
        if (!statement) {
            if (tail <= at)
                break;
            at = tail;
            continue;
        }
        analysis.begin = static_cast<std::size_t>(at - start);
        analysis.end = static_cast<std::size_t>(tail - start);
        if (!inspectProgram(copy, std::string(at, tail), analysis))
            return std::nullopt;
        std::vector<std::pair<std::string, std::string>> altered;
        for (const Access& access : analysis.accesses) {
            // Only a top-level ALTER TABLE counts here. Its root page is noted before the run,
            // because a rename changes the table's name but keeps its b-tree.
            if (access.action == Action::AlterTable && access.within.empty())
                altered.emplace_back(access.name, rootPage(copy, "table", access.name));
        }
        if (!runToEnd(statement.get()))
            return std::nullopt;
        statement.reset();
        // Example: ALTER TABLE a RENAME TO b with a at root page 2. After the run, page 2 is named
        // b, which is not a, so renamedTo is b; ADD COLUMN leaves renamedTo empty.
        for (const auto& [table, root] : altered) {
            const std::string name = tableAt(copy, root);
            if (!sameName(name, table))
                analysis.renamedTo = name;
        }
        statements.push_back(std::move(analysis));
        at = tail;
    }
    sqlite3_set_authorizer(engine, nullptr, nullptr);
    return statements;
}

} // namespace Sqlite
