/*
 * Tests Sqlite::LookupIndexes against real in-memory databases: cover asks for an index on one
 * table column, created lists the names of the indexes it made and drop removes them again. Each
 * test checks the outcome by reading sqlite_master directly rather than trusting created alone.
 */
#include "libs/db/lookupindexes.hpp"

#include "libs/db/firstcolumn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DbTest::column;
using DbTest::Strings;

// "table(column)" of every index whose name the migration made.
Strings lookupIndexes(Sqlite::Connection& db)
{
    // Each entry pairs the index's table with its first indexed column, and ORDER BY name keeps
    // the list stable for comparison.
    Strings indexes;
    for (const std::string& name :
         column(db, "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'migrationLookup%' ORDER BY name"))
        indexes.push_back(column(db, "SELECT tbl_name FROM sqlite_master WHERE name='" + name + "'")[0] + "(" +
                          column(db, "SELECT name FROM pragma_index_info('" + name + "')")[0] + ")");
    return indexes;
}

} // namespace

// A lookup gets an index only where none serves it already; the engine's own tables, views,
// missing tables and columns and a database that refuses the index get none, and the lookup
// then runs as written.
TEST(LookupIndexes, CoverLookupsOnlyWhereNoIndexServesThemAndOneCanBeMade)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE Link(id INTEGER PRIMARY KEY, eventId INTEGER, note TEXT);"
               "CREATE TABLE Tag(id INTEGER PRIMARY KEY, eventKind TEXT, owner INTEGER);"
               "CREATE INDEX TagOwner ON Tag(owner);"
               "CREATE TABLE Users(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
               "INSERT INTO Users(name) VALUES('a');"
               "CREATE VIEW Names AS SELECT note FROM Link;");
    Sqlite::LookupIndexes lookups(db);
    // With query_only on, the engine refuses CREATE INDEX, so cover must give up quietly: no index
    // is listed and nothing is thrown.
    db.execute("PRAGMA query_only=ON;");
    lookups.cover("Link", "eventId");
    EXPECT_TRUE(lookups.created().empty());
    db.execute("PRAGMA query_only=OFF;");

    // Only Link(eventId) and Tag(eventKind) qualify: the differently cased pair names the same
    // column again, TagOwner already serves Tag(owner), Link.id is the rowid, and a missing table
    // or column, a view and sqlite_sequence (made by the AUTOINCREMENT insert) get nothing.
    for (const auto& [table, column] : std::vector<std::pair<std::string, std::string>>{
             {"Link", "eventId"}, {"link", "EVENTID"}, {"Tag", "owner"}, {"Tag", "eventKind"}, {"Link", "id"},
             {"Missing", "x"}, {"Link", "missing"}, {"Names", "note"}, {"sqlite_sequence", "name"}})
        lookups.cover(table, column);
    EXPECT_EQ(lookupIndexes(db), (Strings{"Link(eventId)", "Tag(eventKind)"}));
    EXPECT_EQ(lookups.created().size(), 2u);

    lookups.drop();
    EXPECT_TRUE(lookupIndexes(db).empty());
    // drop removes only the indexes cover made, so the schema's own TagOwner remains.
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type='index'"), Strings{"TagOwner"});
}

TEST(LookupIndexes, NamesNeverClash)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    // Tables and indexes share one namespace in sqlite_master, so a table already called
    // migrationLookup0 pushes the new index to the next free number.
    db.execute("CREATE TABLE migrationLookup0(a); CREATE TABLE t(a, b);");
    Sqlite::LookupIndexes lookups(db);
    lookups.cover("t", "b");
    EXPECT_EQ(lookups.created(), Strings{"migrationLookup1"});
    lookups.drop();
}
