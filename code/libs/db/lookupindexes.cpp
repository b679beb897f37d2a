/*
 * Creates indexes on request and records their names so that drop removes exactly those and
 * nothing else. cover asks needsIndex, which reads the schema through rows, and unusedName, which
 * picks a free name. A successful CREATE INDEX appends that name to created_, and drop walks this
 * list and then clears it.
 */
#include "libs/db/lookupindexes.hpp"

#include "libs/db/queries.hpp"
#include "libs/db/scriptanalysis.hpp"

#include <algorithm>
#include <cstddef>

namespace Sqlite {

namespace {

// The column of table that is its rowid (a sole INTEGER PRIMARY KEY); empty when it has none.
std::string rowidAlias(Connection& database, const std::string& table)
{
    // pk>0 lists every primary-key column, and only a single one declared INTEGER, in any case, is
    // the rowid alias; a two-column key gives two rows and so an empty result.
    const auto keys = rows(database, "SELECT name, upper(type) FROM pragma_table_info(?) WHERE pk>0", {table}, 2);
    return keys.size() == 1 && keys[0][1] == "INTEGER" ? keys[0][0] : std::string();
}

} // namespace

LookupIndexes::LookupIndexes(Connection& database) : database_(database) {}

void LookupIndexes::cover(const std::string& table, const std::string& column)
{
    if (!needsIndex(table, column))
        return;
    // The name is chosen before the CREATE, so a failed create leaves created_ unchanged and the
    // next call tries the same number again.
    const std::string name = unusedName();
    try {
        database_.execute("CREATE INDEX " + quotedName(name) + " ON " + quotedName(table) + "(" +
                          quotedName(column) + ");");
    } catch (const Exceptions::Exception&) {
        // A table the engine does not let be indexed: its lookups stay as the script has them.
        return;
    }
    created_.push_back(name);
}

void LookupIndexes::drop()
{
    for (const std::string& name : created_)
        database_.execute("DROP INDEX IF EXISTS " + quotedName(name) + ";");
    created_.clear();
}

bool LookupIndexes::needsIndex(const std::string& table, const std::string& column)
{
    // Yields "1" only for an ordinary table that is not the engine's own. A view returns no row at
    // all, and a virtual table or an sqlite_ table yields "0".
    const auto ordinary = rows(database_,
                               "SELECT sql NOT LIKE 'CREATE VIRTUAL%' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                               "FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE",
                               {table}, 1);
    if (ordinary.empty() || ordinary[0][0] != "1")
        return false;
    const auto columns = rows(database_, "SELECT name FROM pragma_table_info(?)", {table}, 1);
    const auto found = std::find_if(columns.begin(), columns.end(),
                                    [&](const std::vector<std::string>& c) { return sameName(c[0], column); });
    if (found == columns.end() || sameName(rowidAlias(database_, table), column))
        return false;
    // An index whose first column is this one already serves equality lookups; partial indexes are
    // skipped because they may leave rows out.
    for (const auto& index : rows(database_, "SELECT name FROM pragma_index_list(?) WHERE partial=0", {table}, 1)) {
        const auto first = rows(database_, "SELECT name FROM pragma_index_info(?) WHERE seqno=0", {index[0]}, 1);
        if (!first.empty() && sameName(first[0][0], column))
            return false;
    }
    return true;
}

std::string LookupIndexes::unusedName()
{
    // Starts at the count already made: after migrationLookup0 and migrationLookup1, it tries
    // migrationLookup2 first, and any schema object with that name, in any case, moves it on.
    for (std::size_t n = created_.size();; ++n) {
        const std::string name = "migrationLookup" + std::to_string(n);
        if (rows(database_, "SELECT 1 FROM sqlite_master WHERE name=? COLLATE NOCASE", {name}, 1).empty())
            return name;
    }
}

} // namespace Sqlite
