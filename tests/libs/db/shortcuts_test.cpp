/*
 * Tests the speed-ups that Sqlite::findShortcuts finds for a migration script: a leading DELETE to
 * run ahead in batches (deleteAhead, with its table and condition), indexes that can be dropped
 * before the copy (discardedIndexes), lookup columns that should get a temporary index, and the
 * offset in the script where compaction begins. Sqlite::runWithShortcuts applies them, and
 * ShortcutMemory reuses earlier findings. Every run with help is checked against a second database
 * that runs the script alone, comparing the whole schema and every row, so a speed-up may only
 * change how fast the work is done.
 */
#include "libs/db/shortcuts.hpp"

#include "libs/db/firstcolumn.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DbTest::column;
using DbTest::Strings;

// Events with links that a trigger deletes with them, and an index on every column.
void createEvents(Sqlite::Connection& db, int events)
{
    // Deleting an event deletes its link through EventGone, and that deletion deletes the link's
    // note through LinkGone. EventCovering holds at, kind and who plus the rowid, which is every
    // column the rebuild copies.
    db.execute("CREATE TABLE Event(id INTEGER PRIMARY KEY, at INTEGER, kind TEXT, who INTEGER);"
               "CREATE INDEX EventAt ON Event(at); CREATE INDEX EventKindWho ON Event(kind, who);"
               "CREATE UNIQUE INDEX EventCovering ON Event(at, kind, who);"
               "CREATE TABLE Link(id INTEGER PRIMARY KEY, eventId INTEGER, UNIQUE(eventId));"
               "CREATE TABLE Note(id INTEGER PRIMARY KEY, linkId INTEGER);"
               "CREATE TRIGGER EventGone AFTER DELETE ON Event BEGIN DELETE FROM Link WHERE eventId = old.id; END;"
               "CREATE TRIGGER LinkGone AFTER DELETE ON Link BEGIN DELETE FROM Note WHERE linkId = old.id; END;");
    // Row i gets at = i*7 % 20, kind 'k' followed by i % 3, and who = i. With three events, i=1
    // gives at 7 and k1, i=2 gives at 14 and k2, and i=3 gives at 1 and k0, so the rebuild's
    // condition matches events 1 and 3.
    for (int i = 1; i <= events; ++i)
        db.execute("INSERT INTO Event VALUES(" + std::to_string(i) + "," + std::to_string(i * 7 % 20) + ",'k" +
                   std::to_string(i % 3) + "'," + std::to_string(i) + ");INSERT INTO Link(eventId) VALUES(" +
                   std::to_string(i) + ");INSERT INTO Note(linkId) VALUES(" + std::to_string(i) + ");");
}

// The DELETE comes first and EventGone is dropped only after it, so the leading delete still
// deletes the matching links and notes. The copy drops the kind column.
const char* const rebuild = "BEGIN TRANSACTION;DELETE FROM Event WHERE at < 10 AND kind <> 'k2';"
                            "DROP TRIGGER IF EXISTS EventGone;ALTER TABLE Event RENAME TO tmp;"
                            "CREATE TABLE Event(id INTEGER PRIMARY KEY, at INTEGER, who INTEGER);"
                            "INSERT INTO Event SELECT id,at,who FROM tmp;DROP TABLE tmp;COMMIT;VACUUM;ANALYZE;";

// sqlite_master and every row of every table with its rowid, in rowid order, each value quoted.
Strings everything(Sqlite::Connection& db)
{
    // Values go through quote() so that NULL, text and numbers stay distinct. Names are
    // double-quoted so that any table or column name works.
    Strings all = column(db, "SELECT type || '|' || name || '|' || tbl_name || '|' || ifnull(sql, '') FROM "
                             "sqlite_master ORDER BY rowid");
    for (const std::string& table : column(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        std::string values;
        for (const std::string& name : column(db, "SELECT name FROM pragma_table_info('" + table + "')"))
            values += " || ',' || quote(\"" + name + "\")";
        all.push_back(table);
        for (std::string& row : column(db, "SELECT rowid" + values + " FROM \"" + table + "\" ORDER BY rowid"))
            all.push_back(std::move(row));
    }
    return all;
}

// One script shape to try: a label, extra schema added after the events, the script (the rebuild
// when null), and whether a delete ahead and which dropped indexes findShortcuts should report.
struct Form {
    const char* what;
    const char* schema; // added to the events
    const char* script; // rebuild when null
    bool deletedAhead;
    Strings discarded;
};

} // namespace

// Only a closed list of forms gets help: a deletion whose result cannot depend on the order of
// its rows, and indexes that nothing in the script (or fired by it) names or reads through.
// Helped with batches of three rows, every form leaves what the script alone leaves, or fails
// as it does.
TEST(Shortcuts, OnlyForFormsWhoseResultIsEvidentlyTheScripts)
{
    // The rebuild reads id, at and who from tmp. EventCovering holds all of them, with id as its
    // rowid, so only EventAt and EventKindWho can go.
    const Strings discarded{"EventAt", "EventKindWho"};
    // An index named by a view still blocks dropping indexes but not the delete ahead. In "a read
    // through an index", the copy's WHERE at = 3 can use the indexes led by at, so only
    // EventKindWho is dropped.
    const std::vector<Form> forms{
        {"the plain rebuild", "", nullptr, true, discarded},
        {"a trigger naming an index", "CREATE TRIGGER Named AFTER DELETE ON Event BEGIN DELETE FROM Note WHERE "
                                      "id = (SELECT max(id) FROM Event INDEXED BY EventAt WHERE at = old.at); END;",
         nullptr, false, {}},
        {"a WHEN naming an index", "CREATE TRIGGER Named AFTER DELETE ON Link WHEN EXISTS (SELECT 1 FROM Event "
                                   "INDEXED BY EventAt WHERE at = 3) BEGIN DELETE FROM Note WHERE id = 0; END;",
         nullptr, false, {}},
        {"a view naming an index", "CREATE VIEW Named AS SELECT * FROM Event INDEXED BY EventKindWho;", nullptr, true,
         {}},
        {"a RAISE that skips rows", "CREATE TRIGGER Skip BEFORE DELETE ON Event BEGIN DELETE FROM Note WHERE id = "
                                    "(SELECT min(id) FROM Note); DELETE FROM Note WHERE linkId = CASE WHEN old.id % 2 "
                                    "THEN RAISE(IGNORE) ELSE -1 END; END;",
         nullptr, false, {}},
        {"a count of changes", "CREATE TABLE Log(n); WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c "
                               "WHERE n < 99) INSERT INTO Log SELECT n FROM c; CREATE TRIGGER Count AFTER DELETE ON "
                               "Note BEGIN DELETE FROM Log WHERE n = changes() + total_changes(); END;",
         nullptr, false, {}},
        {"a subquery on the deleted table", "CREATE TRIGGER Read AFTER DELETE ON Note BEGIN DELETE FROM Link WHERE "
                                            "id IN (SELECT id FROM Event); END;",
         nullptr, false, {}},
        {"a trigger that inserts", "CREATE TABLE Log(n); CREATE TRIGGER Logged AFTER DELETE ON Note BEGIN INSERT "
                                   "INTO Log VALUES(old.id); END;",
         nullptr, false, {}},
        {"a deletion that comes back", "CREATE TRIGGER Back AFTER DELETE ON Note BEGIN DELETE FROM Link WHERE id = "
                                       "old.id + 1; END;",
         nullptr, false, {}},
        {"a function in the condition", "", "DELETE FROM Event WHERE at < abs(10);", false, {}},
        {"a limit", "", "DELETE FROM Event WHERE at < 10 ORDER BY at LIMIT 2;", false, {}},
        {"foreign keys on", "PRAGMA foreign_keys=ON;", nullptr, false, {}},
        {"another use first", "", "BEGIN;UPDATE Event SET who=1;DELETE FROM Event WHERE at=1;", false, {}},
        {"no condition", "", "DELETE FROM Event;", false, {}},
        {"a missing table", "", "DELETE FROM Missing WHERE at < 10;", false, {}},
        {"a read through an index", "",
         "ALTER TABLE Event RENAME TO tmp;CREATE TABLE Event(id);INSERT INTO Event SELECT id FROM tmp WHERE at = 3;"
         "DROP TABLE tmp;",
         false, {"EventKindWho"}},
        {"another write", "", "ALTER TABLE Event RENAME TO tmp;UPDATE tmp SET who=1;DROP TABLE tmp;", false, {}},
        {"no drop", "", "ALTER TABLE Event RENAME TO tmp;CREATE TABLE Event(id);", false, {}},
    };
    for (const Form& form : forms) {
        Sqlite::Connection db(Sqlite::inMemory, true);
        // findShortcuts looks at a 3-event database while the comparison runs on 40 events, so the
        // helped run needs many batches of 3.
        createEvents(db, 3);
        db.execute(form.schema);
        const std::string script = form.script ? form.script : rebuild;
        const Sqlite::Shortcuts shortcuts = Sqlite::findShortcuts(db, script);
        EXPECT_EQ(shortcuts.deleteAhead.has_value(), form.deletedAhead) << form.what;
        EXPECT_EQ(shortcuts.discardedIndexes, form.discarded) << form.what;

        Sqlite::Connection helped(Sqlite::inMemory, true);
        Sqlite::Connection alone(Sqlite::inMemory, true);
        for (Sqlite::Connection* copy : {&helped, &alone}) {
            createEvents(*copy, 40);
            copy->execute(form.schema);
        }
        // Failure must match too: forms such as "a missing table" have to fail with help exactly
        // when they fail alone. The contents are compared even after a failure.
        bool helpedFails = false;
        bool aloneFails = false;
        try {
            Sqlite::runWithShortcuts(helped, script, 3);
        } catch (const Sqlite::Exceptions::Exception&) {
            helpedFails = true;
        }
        try {
            alone.execute(script);
        } catch (const Sqlite::Exceptions::Exception&) {
            aloneFails = true;
        }
        EXPECT_EQ(helpedFails, aloneFails) << form.what;
        // sqlite_master is part of the dump, so a temporary index left behind or a wrongly dropped
        // one would show up as a difference.
        EXPECT_EQ(everything(helped), everything(alone)) << form.what;
    }
}

// An index holds the rowid, and one of a table without rowid its primary key columns: an index
// that holds every column the copy reads is kept, whatever the columns of its key.
TEST(Shortcuts, AnIndexThatHoldsEveryColumnReadIsKept)
{
    // Plain is a rowid table and Keyed is WITHOUT ROWID. The copy reads the key and a, and each A
    // index holds a plus the rowid id or the primary key k, so it is kept while the B index is
    // dropped.
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE Plain(id INTEGER PRIMARY KEY, a, b); CREATE INDEX PlainA ON Plain(a);"
               "CREATE INDEX PlainB ON Plain(b);"
               "CREATE TABLE Keyed(k TEXT PRIMARY KEY, a, b) WITHOUT ROWID; CREATE INDEX KeyedA ON Keyed(a);"
               "CREATE INDEX KeyedB ON Keyed(b);");
    for (const char* table : {"Plain", "Keyed"}) {
        const std::string name = table;
        const std::string key = name == "Plain" ? "id" : "k";
        const std::string script = "BEGIN;ALTER TABLE " + name + " RENAME TO tmp;CREATE TABLE " + name +
                                   "(x, y);INSERT INTO " + name + " SELECT " + key + ", a FROM tmp;DROP TABLE tmp;"
                                   "COMMIT;VACUUM;";
        const Sqlite::Shortcuts shortcuts = Sqlite::findShortcuts(db, script);
        EXPECT_EQ(shortcuts.discardedIndexes, Strings{name + "B"}) << table;
        // compactionBegins points at VACUUM itself, after COMMIT, so the rest of the script from
        // there is just "VACUUM;".
        EXPECT_EQ(script.substr(shortcuts.compactionBegins), "VACUUM;");
    }
}

// Deleted ahead in batches of three from the lowest rowid, the rows and those the triggers
// delete with them are those the script's DELETE deletes, and it then finds none left.
TEST(Shortcuts, TheLeadingDeleteIsDoneAheadInBatchesFromTheLowestRowid)
{
    Sqlite::Connection ahead(Sqlite::inMemory, true);
    Sqlite::Connection alone(Sqlite::inMemory, true);
    for (Sqlite::Connection* db : {&ahead, &alone}) {
        createEvents(*db, 40);
        // The extreme ids have at 1 and kind k0, so the condition matches them. Batching from the
        // lowest rowid must reach both ends of the 64-bit range.
        db->execute("INSERT INTO Event VALUES(-9223372036854775808, 1, 'k0', -1), (9223372036854775807, 1, 'k0', -2);"
                    "INSERT INTO Link(eventId) VALUES(-9223372036854775808), (9223372036854775807);");
    }
    const std::string kept = "SELECT group_concat(id) FROM (SELECT id FROM Event ORDER BY id)";
    const std::string links = "SELECT group_concat(eventId) FROM (SELECT eventId FROM Link ORDER BY id)";
    const std::string notes = "SELECT group_concat(linkId) FROM (SELECT linkId FROM Note ORDER BY id)";

    const Sqlite::Shortcuts shortcuts = Sqlite::findShortcuts(ahead, rebuild);
    ASSERT_TRUE(shortcuts.deleteAhead);
    // The condition is the exact text after WHERE, leading space included.
    EXPECT_EQ(shortcuts.deleteAhead->condition, " at < 10 AND kind <> 'k2'");
    EXPECT_EQ(shortcuts.lookups,
              (std::vector<std::pair<std::string, std::string>>{{"Link", "eventId"}, {"Note", "linkId"}}));
    // 15 is the number of matching Event rows: 13 of ids 1 to 40 (1, 3, 4, 6, 7, 9, 12, 15, 18,
    // 21, 24, 27, 40) plus the two extreme ids. Links and notes deleted by triggers are not in the
    // count.
    EXPECT_EQ(Sqlite::deleteAheadInBatches(ahead, *shortcuts.deleteAhead, 3), 15u);
    EXPECT_EQ(column(ahead, "SELECT count(*) FROM Event WHERE id < 0 OR id > 1000"), Strings{"0"});
    // A second pass finds nothing left, just as the script's own DELETE will when it runs later.
    EXPECT_EQ(Sqlite::deleteAheadInBatches(ahead, *shortcuts.deleteAhead, 3), 0u);
    alone.execute("DELETE FROM Event WHERE at < 10 AND kind <> 'k2';");
    EXPECT_EQ(column(ahead, kept), column(alone, kept));
    EXPECT_EQ(column(ahead, links), column(alone, links));
    EXPECT_EQ(column(ahead, notes), column(alone, notes));
}

// With every help taken, the database holds what the script alone makes, and no temporary
// index is left.
TEST(Shortcuts, RunningWithThemMakesWhatTheScriptAloneMakes)
{
    Sqlite::Connection helped(Sqlite::inMemory, true);
    Sqlite::Connection alone(Sqlite::inMemory, true);
    createEvents(helped, 40);
    createEvents(alone, 40);
    // Runs with the default batch size and every speed-up applied.
    Sqlite::runWithShortcuts(helped, rebuild);
    alone.execute(rebuild);
    // The rebuild's ANALYZE fills sqlite_stat1, so the statistics are compared too; they must not
    // show the extra work done by the helped run.
    const std::string schema = "SELECT group_concat(type || name || sql) FROM sqlite_master";
    EXPECT_EQ(column(helped, schema), column(alone, schema));
    for (const char* rows : {"SELECT id || ',' || at || ',' || who FROM Event ORDER BY id",
                             "SELECT id || ',' || eventId FROM Link ORDER BY id",
                             "SELECT id || ',' || linkId FROM Note ORDER BY id",
                             "SELECT tbl || ',' || ifnull(idx, '') || ',' || stat FROM sqlite_stat1 ORDER BY 1"})
        EXPECT_EQ(column(helped, rows), column(alone, rows)) << rows;
    // Lookup indexes made during the run must be dropped again before the run ends.
    EXPECT_EQ(column(helped, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'migrationLookup%'"),
              Strings{"0"});
}

namespace {

// Flattens a Shortcuts value into one string (compaction offset, dropped indexes, the delete
// ahead, then lookups) so a mismatch shows in full.
std::string described(const Sqlite::Shortcuts& shortcuts)
{
    std::string text = std::to_string(shortcuts.compactionBegins) + "|";
    for (const std::string& index : shortcuts.discardedIndexes)
        text += index + ",";
    if (shortcuts.deleteAhead)
        text += "|" + shortcuts.deleteAhead->table + ":" + shortcuts.deleteAhead->condition;
    for (const auto& [table, column] : shortcuts.lookups)
        text += "|" + table + "." + column;
    return text;
}

} // namespace

// Remembered for one schema, the speed-ups are those found anew on each database, except that a
// database with other statistics keeps its indexes; another schema or other settings are
// examined anew.
TEST(Shortcuts, RememberedOnlyForTheSameSchemaSettingsAndStatistics)
{
    // One database to look up in the memory: what is changed after the events, and whether its
    // indexes must be kept.
    struct Database {
        const char* what;
        const char* change; // after the events
        bool indexesKept;
    };
    // The memory carries over through the loop, so the order matters. The ANALYZE database stores
    // statistics, and the next one, with more rows and ANALYZE, then has different statistics and
    // must keep its indexes. The trigger and foreign-key cases change the schema or settings and
    // are examined anew.
    const std::vector<Database> databases{
        {"the first", "", false},
        {"more rows", "INSERT INTO Event VALUES(100, 1, 'k1', 1);", false},
        {"statistics", "ANALYZE;", false},
        {"other statistics", "INSERT INTO Event VALUES(100, 1, 'k1', 1);ANALYZE;", true},
        {"a trigger naming an index", "CREATE TRIGGER Named AFTER DELETE ON Event BEGIN DELETE FROM Note WHERE id = "
                                      "(SELECT max(id) FROM Event INDEXED BY EventAt WHERE at = old.at); END;",
         false},
        {"foreign keys on", "PRAGMA foreign_keys=ON;", false},
    };
    Sqlite::ShortcutMemory memory;
    for (const Database& database : databases) {
        Sqlite::Connection db(Sqlite::inMemory, true);
        createEvents(db, 3);
        db.execute(database.change);
        // The expected value is a fresh findShortcuts on the same database, with dropped indexes
        // cleared where statistics differ.
        Sqlite::Shortcuts expected = Sqlite::findShortcuts(db, rebuild);
        if (database.indexesKept)
            expected.discardedIndexes.clear();
        EXPECT_EQ(described(memory.find(db, rebuild)), described(expected)) << database.what;
    }
}
