#include "libs/db/shortcuts.hpp"

#include "libs/db/lookupindexes.hpp"
#include "libs/db/queries.hpp"
#include "libs/db/scriptanalysis.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <set>

namespace Sqlite {

namespace {

using Statements = std::vector<StatementAnalysis>;

// Lowers each byte through unsigned char so bytes of 0x80 and above never reach std::tolower as
// negative values. Names are stored lowered as map and set keys, so that "T" and "t" meet as one
// table.
std::string lowerCase(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

// An access with an empty within is made by the statement itself rather than inside a trigger it
// fires.
bool isTopLevel(const Access& access)
{
    return access.within.empty();
}

// Whether the access concerns the table itself or comes from a trigger on it.
bool touches(const Access& access, const std::string& table)
{
    // Only actions other than Function, Select and Transaction have their name compared with the
    // table. Any access made by a trigger on the table matches through withinTable, whatever its
    // action.
    const bool named = access.action != Action::Function && access.action != Action::Select &&
                       access.action != Action::Transaction && sameName(access.name, table);
    return named || sameName(access.withinTable, table);
}

bool touches(const StatementAnalysis& statement, const std::string& table)
{
    return std::any_of(statement.accesses.begin(), statement.accesses.end(),
                       [&](const Access& access) { return touches(access, table); });
}

// Whether, following the edges from table, a table is reached again.
bool reachesItself(const std::map<std::string, std::set<std::string>>& edges, const std::string& table,
                   std::set<std::string>& path)
{
    // A depth-first walk in which path holds the tables on the current chain, so a failed insert
    // means the chain has come back to a table. Example: with edges a→{b} and b→{a}, starting at a
    // gives path {a}, then {a,b}, then inserting a fails and the walk returns true.
    if (!path.insert(table).second)
        return true;
    const auto next = edges.find(table);
    if (next != edges.end()) {
        for (const std::string& target : next->second) {
            if (reachesItself(edges, target, path))
                return true;
        }
    }
    // Taking the table off the path on the way back keeps a diamond from counting as a cycle. With
    // a→{b,c}, b→{d} and c→{d}, d is reached twice, but never while it is still on the path.
    path.erase(table);
    return false;
}

// Whether the statement is a deletion from table whose result cannot depend on the order in
// which its rows are deleted: see shortcuts.hpp.
bool isOrderFreeDeletion(const StatementAnalysis& statement, const std::string& table)
{
    // Statements that the analysis marks as able to stop, and statements that vacuum, never
    // qualify.
    if (statement.mayStop || statement.vacuums)
        return false;
    bool deletes = false;
    std::map<std::string, std::set<std::string>> edges;
    for (const Access& access : statement.accesses) {
        // The statement's own accesses may only read or delete, and only the deleted table. Any
        // other table or action disqualifies it.
        if (isTopLevel(access)) {
            if ((access.action != Action::Delete && access.action != Action::Read) || !sameName(access.name, table))
                return false;
            deletes = deletes || access.action == Action::Delete;
            continue;
        }
        // An access made inside a trigger must come from a trigger on some table. Reads there are
        // allowed. Anything else must be a DELETE from a table other than the one deleted at top
        // level, and each such DELETE is recorded as an edge from the trigger's table to its
        // target.
        if (access.withinTable.empty())
            return false;
        if (access.action == Action::Read)
            continue;
        if (access.action != Action::Delete || sameName(access.name, table))
            return false;
        edges[lowerCase(access.withinTable)].insert(lowerCase(access.name));
    }
    // Requires at least one top-level Delete and no cycle among the trigger edges. Example:
    // triggers that give u→v and v→u make the deletion not order-free.
    return deletes && std::none_of(edges.begin(), edges.end(), [&](const auto& edge) {
               std::set<std::string> path;
               return reachesItself(edges, edge.first, path);
           });
}

// The results of changes(), total_changes() and last_insert_rowid() depend on which statements ran
// before them. Deleting ahead in separate batch statements changes that, so findShortcuts gives up
// the deletion when any statement calls one of them.
bool callsChangeCounters(const Statements& statements)
{
    return std::any_of(statements.begin(), statements.end(), [](const StatementAnalysis& statement) {
        return std::any_of(statement.accesses.begin(), statement.accesses.end(), [](const Access& access) {
            return access.action == Action::Function &&
                   (sameName(access.name, "changes") || sameName(access.name, "total_changes") ||
                    sameName(access.name, "last_insert_rowid"));
        });
    });
}

// The first statement that does more than begin a transaction.
std::size_t leadingStatement(const Statements& statements)
{
    std::size_t i = 0;
    // Skips statements whose every access is a Transaction. A statement with no accesses ends the
    // skip. Example: [BEGIN, DELETE …] gives 1. When every statement only begins a transaction,
    // the result is statements.size(), which findShortcuts treats as no leading statement.
    while (i < statements.size() && !statements[i].accesses.empty() &&
           std::all_of(statements[i].accesses.begin(), statements[i].accesses.end(),
                       [](const Access& access) { return access.action == Action::Transaction; }))
        ++i;
    return i;
}

// The first table deleted from at top level. An empty result tells findShortcuts there is no
// deletion to do ahead.
std::string deletedTable(const StatementAnalysis& statement)
{
    for (const Access& access : statement.accesses) {
        if (isTopLevel(access) && access.action == Action::Delete)
            return access.name;
    }
    return {};
}

bool foreignKeysOn(Connection& database)
{
    // A missing row counts as on. Only an explicit "0" lets findShortcuts consider a deletion
    // ahead.
    const auto value = rows(database, "PRAGMA foreign_keys", {}, 1);
    return value.empty() || value[0][0] != "0";
}

// Whether table keeps its rows in a rowid b-tree that "rowid" names.
bool hasRowids(Connection& database, const std::string& table)
{
    return !rows(database, "SELECT 1 FROM pragma_table_list WHERE schema='main' AND type='table' AND wr=0 AND "
                           "name=? COLLATE NOCASE",
                 {table}, 1)
                .empty() &&
           rows(database, "SELECT 1 FROM pragma_table_info(?) WHERE name='rowid' COLLATE NOCASE", {table}, 1)
               .empty();
}

// The engine's program for the statement, opcode by opcode.
std::vector<std::string> programOf(Connection& database, const std::string& sql)
{
    std::vector<std::string> program;
    // Each EXPLAIN row becomes one string of its first eight columns, each followed by "|". Two
    // programs can then be compared line by line, and an opcode can be found as "|Variable|".
    auto listing = database.prepare("EXPLAIN " + sql, false);
    while (listing->step()) {
        std::string line;
        // readText moves an internal cursor, so each call reads the next column, 0 through 7.
        for (int column = 0; column < 8; ++column)
            line += listing->readText() + "|";
        program.push_back(std::move(line));
    }
    return program;
}

// Bytes of 0x80 and above count as name characters, so a "where" next to UTF-8 letters is not
// taken for the keyword.
bool isNamePart(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

std::string batchCondition(const std::string& condition)
{
    // ?1 is cast to INTEGER because bindNext binds text. The newline before the closing
    // parenthesis keeps a trailing "--" comment in the condition from commenting out the ")".
    return "rowid >= CAST(?1 AS INTEGER) AND (" + condition + "\n)";
}

std::string nextBatchQuery(const DeleteAhead& deletion, std::uint32_t batchRows)
{
    // Gives the largest rowid and the count of up to batchRows matching rows at or above ?1. NOT
    // INDEXED keeps the scan on the rowid b-tree. When nothing matches, max() is NULL, which reads
    // back empty and ends the loop in deleteAheadInBatches.
    return "SELECT max(rowid), count(*) FROM (SELECT rowid FROM " + quotedName(deletion.table) +
           " NOT INDEXED WHERE " + batchCondition(deletion.condition) + " ORDER BY rowid LIMIT " +
           std::to_string(batchRows) + ")";
}

std::string deleteBatchStatement(const DeleteAhead& deletion)
{
    // Deletes the matching rows between ?1 and ?2 inclusive, where ?2 is the max(rowid) the batch
    // query just returned.
    return "DELETE FROM " + quotedName(deletion.table) + " NOT INDEXED WHERE rowid <= CAST(?2 AS INTEGER) AND " +
           batchCondition(deletion.condition);
}

// The condition of the statement "DELETE FROM table WHERE condition": the text after a WHERE
// such that the engine compiles "DELETE FROM table WHERE" and that text to the very program of
// the statement, and the text in parentheses is a condition (so no ORDER BY, LIMIT or RETURNING
// follows it). None when there is no such text, or the statement takes parameters.
std::optional<std::string> deleteCondition(Connection& database, const std::string& sql, const std::string& table)
{
    // A statement with a Variable opcode takes bound parameters, and the batch statements bind
    // only their own two, so such a statement gets no condition.
    const std::vector<std::string> program = programOf(database, sql);
    if (std::any_of(program.begin(), program.end(),
                    [](const std::string& line) { return line.find("|Variable|") != std::string::npos; }))
        return std::nullopt;
    // Searching a lowered copy keeps the offsets valid in sql, because lowerCase maps byte for
    // byte and keeps the length.
    const std::string lower = lowerCase(sql);
    const std::string deleteFrom = "DELETE FROM " + quotedName(table) + " WHERE ";
    // Each "where" that stands as a whole word is tried as the split point. The text after it,
    // with trailing semicolons and spaces cut, is accepted when "DELETE FROM <quoted table> WHERE
    // <text>" compiles to exactly the same program. Example: "delete from T where a=1;" gives
    // "a=1". A candidate that compiles differently or fails to compile is skipped, because the
    // catch swallows the exception.
    for (std::size_t at = lower.find("where"); at != std::string::npos; at = lower.find("where", at + 1)) {
        if ((at > 0 && isNamePart(sql[at - 1])) || (at + 5 < sql.size() && isNamePart(sql[at + 5])))
            continue;
        std::string condition = sql.substr(at + 5);
        while (!condition.empty() &&
               (condition.back() == ';' || std::isspace(static_cast<unsigned char>(condition.back()))))
            condition.pop_back();
        try {
            if (programOf(database, deleteFrom + condition) != program)
                continue;
            // The condition must also compile when wrapped in parentheses, as batchCondition wraps
            // it. This rejects text that carries ORDER BY, LIMIT or RETURNING after the condition.
            database.prepare(deleteFrom + "(" + condition + "\n)", false);
            return condition;
        } catch (const Exceptions::Exception&) {
        }
    }
    return std::nullopt;
}

// Whether the batches of the deletion compile.
bool batchesCompile(Connection& database, const DeleteAhead& deletion)
{
    // A batch size of 1 is enough for the check, since batchRows only changes the LIMIT literal.
    try {
        database.prepare(nextBatchQuery(deletion, 1), false);
        database.prepare(deleteBatchStatement(deletion), false);
        return true;
    } catch (const Exceptions::Exception&) {
        return false;
    }
}

// The columns an index holds, key and non-key, with the names by which a read of the rowid is
// reported when the index holds the rowid.
std::set<std::string> heldColumns(Connection& database, const std::string& index, const std::string& table)
{
    std::set<std::string> held;
    for (const auto& column : rows(database, "SELECT cid, name FROM pragma_index_xinfo(?)", {index}, 2)) {
        if (column[0] != "-1") {
            held.insert(lowerCase(column[1]));
            continue;
        }
        held.insert({"rowid", "_rowid_", "oid"});
        const auto keys = rows(database, "SELECT name, upper(type) FROM pragma_table_info(?) WHERE pk>0", {table}, 2);
        if (keys.size() == 1 && keys[0][1] == "INTEGER")
            held.insert(lowerCase(keys[0][0]));
    }
    // An expression column has a NULL name, which reads back as an empty string, so the empty
    // entry is removed.
    held.erase("");
    return held;
}

// The indexes of the table renamed by statement rename that may be dropped ahead (see
// shortcuts.hpp), when the leading statement is an order-free deletion or not.
std::vector<std::string> discardedBy(Connection& database, const Statements& statements, std::size_t rename,
                                     std::size_t leading, bool orderFree)
{
    // The table that the rename statement alters is taken from its last top-level AlterTable
    // access.
    std::string table;
    for (const Access& access : statements[rename].accesses) {
        if (isTopLevel(access) && access.action == Action::AlterTable)
            table = access.name;
    }
    const std::string renamed = statements[rename].renamedTo;
    // Each statement before the rename must leave the table alone apart from dropping its
    // triggers. The leading statement is excused when it is the order-free deletion. Anything else
    // means nothing is discarded.
    for (std::size_t before = 0; before < rename; ++before) {
        const auto& accesses = statements[before].accesses;
        const bool dropsTriggers = std::all_of(accesses.begin(), accesses.end(), [&](const Access& access) {
            return !touches(access, table) || (isTopLevel(access) && access.action == Action::DropTrigger);
        });
        if (!dropsTriggers && !(before == leading && orderFree))
            return {};
    }
    std::vector<std::set<std::string>> reads;
    std::set<std::string> indexesRead;
    // Walks forward to the statement that drops the renamed table. Until then, every access to the
    // renamed table must be a top-level read. Each such statement contributes the set of columns
    // it reads, and the planner's reported indexes are gathered separately.
    for (std::size_t after = rename + 1; after < statements.size(); ++after) {
        const StatementAnalysis& statement = statements[after];
        if (std::any_of(statement.accesses.begin(), statement.accesses.end(), [&](const Access& access) {
                return isTopLevel(access) && access.action == Action::DropTable && sameName(access.name, renamed);
            })) {
            std::vector<std::string> indexes;
            // The candidates are the table's indexes that have SQL, which leaves out the automatic
            // indexes of constraints. An index is kept when it holds every column of some read or
            // was reported read. Example: with a read of {a,b}, an index on (a,b,c) is kept and an
            // index on (c) is dropped.
            for (const auto& index : rows(database,
                                          "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                                          "AND tbl_name=? COLLATE NOCASE ORDER BY name",
                                          {table}, 1)) {
                const std::set<std::string> held = heldColumns(database, index[0], table);
                const bool covers = std::any_of(reads.begin(), reads.end(), [&](const std::set<std::string>& read) {
                    return std::includes(held.begin(), held.end(), read.begin(), read.end());
                });
                if (!covers && indexesRead.count(lowerCase(index[0])) == 0)
                    indexes.push_back(index[0]);
            }
            return indexes;
        }
        if (!touches(statement, renamed))
            continue;
        std::set<std::string> read;
        for (const Access& access : statement.accesses) {
            if (!touches(access, renamed))
                continue;
            if (!isTopLevel(access) || access.action != Action::Read)
                return {};
            read.insert(lowerCase(access.column));
        }
        reads.push_back(read);
        for (const std::string& index : statement.indexesRead)
            indexesRead.insert(lowerCase(index));
    }
    // When the renamed table is never dropped, no index is discarded.
    return {};
}

std::vector<std::string> discardedIndexes(Connection& database, const Statements& statements, std::size_t leading,
                                          bool orderFree)
{
    // Gathers the droppable indexes of every statement that renames a table.
    std::vector<std::string> indexes;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (statements[i].renamedTo.empty())
            continue;
        for (std::string& index : discardedBy(database, statements, i, leading, orderFree))
            indexes.push_back(std::move(index));
    }
    return indexes;
}

// The columns that the triggers fired by the deletion read from the tables their DELETEs delete
// from, where no other statement before the compaction touches the table.
std::vector<std::pair<std::string, std::string>> lookupsOf(const Statements& statements, std::size_t leading,
                                                           std::size_t compactionBegins)
{
    // Pairs of (trigger, table) for each DELETE made inside a trigger by the leading statement. A
    // read by the same trigger of the same table is taken as that DELETE's lookup column.
    std::set<std::pair<std::string, std::string>> deletedIn;
    for (const Access& access : statements[leading].accesses) {
        if (access.action == Action::Delete && !isTopLevel(access))
            deletedIn.insert({lowerCase(access.within), lowerCase(access.name)});
    }
    std::vector<std::pair<std::string, std::string>> lookups;
    for (const Access& access : statements[leading].accesses) {
        // Skips reads of the trigger's own table, and reads that do not match a DELETE made by the
        // same trigger.
        if (access.action != Action::Read || isTopLevel(access) ||
            deletedIn.count({lowerCase(access.within), lowerCase(access.name)}) == 0 ||
            sameName(access.name, access.withinTable))
            continue;
        // A lookup is also skipped when any other statement starting before the VACUUM touches the
        // table, since the temporary index would be there during that statement.
        const bool elsewhere = std::any_of(statements.begin(), statements.end(), [&](const StatementAnalysis& other) {
            return &other != &statements[leading] && other.begin < compactionBegins && touches(other, access.name);
        });
        const std::pair<std::string, std::string> lookup{access.name, access.column};
        // Duplicate pairs are dropped, and pairs keep the order in which they first appear.
        if (!elsewhere && std::find(lookups.begin(), lookups.end(), lookup) == lookups.end())
            lookups.push_back(lookup);
    }
    return lookups;
}

// The databases whose speed-ups ShortcutMemory keeps at a time.
constexpr std::size_t schemasKept = 4;

// The text as one field of a key: its length, then itself, so no two lists of fields give the
// same key.
void appendField(std::string& key, const std::string& text)
{
    // Example: fields "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc".
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

void appendRows(std::string& key, const std::vector<std::vector<std::string>>& found)
{
    for (const auto& row : found) {
        for (const std::string& value : row)
            appendField(key, value);
    }
}

// What findShortcuts reads of the database apart from the statistics: the settings that change
// what statements mean and every object of the schema, in the order of its rows.
struct SchemaKey {
    std::string key;
    bool hasStatistics = false;
};

SchemaKey schemaKey(Connection& database, const std::string& script)
{
    SchemaKey found;
    appendField(found.key, script);
    for (const char* setting : {"legacy_alter_table", "foreign_keys", "recursive_triggers"})
        appendRows(found.key, rows(database, std::string("PRAGMA ") + setting, {}, 1));
    const auto objects = rows(database, "SELECT type, name, tbl_name, quote(sql) FROM sqlite_master ORDER BY rowid", {}, 4);
    appendRows(found.key, objects);
    // Records whether sqlite_stat1 exists, so that statisticsOf queries it only when it is there.
    found.hasStatistics = std::any_of(objects.begin(), objects.end(), [](const std::vector<std::string>& object) {
        return object[0] == "table" && object[1] == "sqlite_stat1";
    });
    return found;
}

// The rows of the statistics table, when the schema has one.
std::string statisticsOf(Connection& database, const SchemaKey& schema)
{
    std::string statistics;
    if (schema.hasStatistics)
        appendRows(statistics,
                   rows(database, "SELECT quote(tbl), quote(idx), quote(stat) FROM sqlite_stat1 ORDER BY rowid", {}, 3));
    return statistics;
}

void runHelped(Connection& database, const std::string& script, const Shortcuts& shortcuts, std::uint32_t batchRows)
{
    // The indexes are dropped before anything else runs, so the deletion ahead and the script do
    // not maintain them.
    for (const std::string& index : shortcuts.discardedIndexes)
        database.execute("DROP INDEX " + quotedName(index) + ";");
    // Lookup indexes are made before the deletion ahead, whose fired DELETEs make those lookups.
    LookupIndexes lookups(database);
    for (const auto& [table, column] : shortcuts.lookups)
        lookups.cover(table, column);
    if (shortcuts.deleteAhead)
        deleteAheadInBatches(database, *shortcuts.deleteAhead, batchRows);
    // compactionBegins equals script.size() when the script has no VACUUM. The whole script then
    // runs here, and the second part is skipped.
    database.execute(script.substr(0, shortcuts.compactionBegins));
    // Dropping the lookup indexes between the two parts keeps them out of the VACUUM.
    lookups.drop();
    if (shortcuts.compactionBegins < script.size())
        database.execute(script.substr(shortcuts.compactionBegins));
}

} // namespace

Shortcuts ShortcutMemory::find(Connection& database, const std::string& script)
{
    SchemaKey schema = schemaKey(database, script);
    std::string statistics = statisticsOf(database, schema);
    std::string& key = schema.key;
    // A linear search over at most four entries, comparing whole keys.
    const auto known = std::find_if(found_.begin(), found_.end(), [&](const Found& found) { return found.key == key; });
    if (known != found_.end()) {
        Shortcuts shortcuts = known->shortcuts;
        // Only the discarded indexes depend on the statistics. A known schema with different
        // statistics reuses everything else.
        if (known->statistics != statistics)
            shortcuts.discardedIndexes.clear();
        return shortcuts;
    }
    Shortcuts shortcuts = findShortcuts(database, script);
    // The newest entry goes to the front, and the oldest is evicted once there are more than four.
    found_.push_front({std::move(key), std::move(statistics), shortcuts});
    if (found_.size() > schemasKept)
        found_.pop_back();
    return shortcuts;
}

Shortcuts findShortcuts(Connection& database, const std::string& script)
{
    Shortcuts shortcuts;
    // Starting at script.size() means "no VACUUM", so runHelped runs the whole script before it
    // drops the lookup indexes.
    shortcuts.compactionBegins = script.size();
    const auto analysis = analyseScript(database, script);
    if (!analysis)
        return shortcuts;
    const Statements& statements = *analysis;
    const auto vacuum = std::find_if(statements.begin(), statements.end(),
                                     [](const StatementAnalysis& statement) { return statement.vacuums; });
    if (vacuum != statements.end())
        shortcuts.compactionBegins = vacuum->begin;
    const std::size_t leading = leadingStatement(statements);
    bool orderFree = false;
    if (leading < statements.size()) {
        const StatementAnalysis& statement = statements[leading];
        const std::string table = deletedTable(statement);
        const std::string sql = script.substr(statement.begin, statement.end - statement.begin);
        // The checks run in order and stop at the first failure, and deleteCondition compiles
        // statements only when all of them pass. The deletion counts as order-free even when
        // hasRowids or batchesCompile later refuses the deletion ahead, so the lookups and
        // discarded indexes still use it.
        const auto condition = table.empty() || foreignKeysOn(database) || callsChangeCounters(statements) ||
                                       !isOrderFreeDeletion(statement, table)
                                   ? std::nullopt
                                   : deleteCondition(database, sql, table);
        orderFree = condition.has_value();
        if (orderFree) {
            const DeleteAhead deletion{table, *condition};
            if (hasRowids(database, table) && batchesCompile(database, deletion))
                shortcuts.deleteAhead = deletion;
            shortcuts.lookups = lookupsOf(statements, leading, shortcuts.compactionBegins);
        }
    }
    std::vector<std::string> indexes = discardedIndexes(database, statements, leading, orderFree);
    // The script is analysed again without the chosen indexes, and the indexes are kept only when
    // that analysis still succeeds.
    if (!indexes.empty() && analyseScript(database, script, indexes))
        shortcuts.discardedIndexes = std::move(indexes);
    return shortcuts;
}

std::uint64_t deleteAheadInBatches(Connection& database, const DeleteAhead& deletion, std::uint32_t batchRows)
{
    std::uint64_t deleted = 0;
    // All batches run in one transaction.
    database.execute("BEGIN TRANSACTION;");
    {
        auto next = database.prepare(nextBatchQuery(deletion, batchRows), false);
        auto remove = database.prepare(deleteBatchStatement(deletion), false);
        // Starting at the lowest 64-bit value lets the first batch cover every rowid.
        std::int64_t from = std::numeric_limits<std::int64_t>::min();
        for (;;) {
            // bindText resets the statement before its first bind after a step, so each pass binds
            // ?1 afresh.
            bindNext(*next, std::to_string(from));
            next->step();
            const std::string last = next->readText();
            const std::string count = next->readText();
            next->reset();
            // Example with batchRows 2 and matching rowids 3, 5 and 9: the first pass gives (5, 2)
            // and deletes 3 and 5, the second gives (9, 1), and the third gets NULL and stops.
            if (last.empty())
                break;
            bindNext(*remove, std::to_string(from));
            bindNext(*remove, last);
            remove->step();
            // The count of rows is taken from the batch query, not from the DELETE.
            deleted += std::stoull(count);
            const std::int64_t lastRowid = std::stoll(last);
            // Stopping at the largest rowid keeps lastRowid + 1 from overflowing.
            if (lastRowid == std::numeric_limits<std::int64_t>::max())
                break;
            from = lastRowid + 1;
        }
    }
    database.execute("COMMIT;");
    return deleted;
}

void runWithShortcuts(Connection& database, const std::string& script, std::uint32_t batchRows)
{
    // Finds the speed-ups afresh on this database each time.
    runHelped(database, script, findShortcuts(database, script), batchRows);
}

void runWithShortcuts(Connection& database, const std::string& script, ShortcutMemory& memory,
                      std::uint32_t batchRows)
{
    // Reuses the speed-ups from the memory when an earlier database had the same script, settings
    // and schema.
    runHelped(database, script, memory.find(database, script), batchRows);
}

} // namespace Sqlite
