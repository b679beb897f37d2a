/*
 * Tests Sqlite::analyseScript, which splits a script into statements, each with begin and end
 * offsets into the script, a list of accesses and the flags mayStop, renamedTo and vacuums. The
 * analysis follows the schema as earlier statements change it and includes the triggers those
 * statements fire, yet leaves the database unchanged. It returns an empty result when the engine
 * cannot follow the script. Its optional second argument lists indexes taken as dropped before the
 * script runs.
 */
#include "libs/db/scriptanalysis.hpp"

#include "libs/db/firstcolumn.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using DbTest::column;
using DbTest::Strings;

// "action table.column @trigger(table)" of every access, in order, as one text each.
Strings describe(const Sqlite::StatementAnalysis& statement)
{
    // The label is picked by the numeric value of access.action, so this list must stay in the
    // same order as those values.
    static const char* const actions[] = {"read",   "insert",      "update",   "delete",      "function", "select",
                                          "begin/commit", "alter", "drop", "drop trigger", "other"};
    Strings accesses;
    for (const Sqlite::Access& access : statement.accesses) {
        // A trigger access comes out as, for example, "delete Link @Gone(Event)": the action, the
        // table, then the trigger and the table it is on.
        std::string text = std::string(actions[static_cast<int>(access.action)]) + " " + access.name;
        if (!access.column.empty())
            text += "." + access.column;
        if (!access.within.empty())
            text += " @" + access.within + "(" + access.withinTable + ")";
        accesses.push_back(text);
    }
    return accesses;
}

bool has(const Strings& accesses, const std::string& access)
{
    return std::find(accesses.begin(), accesses.end(), access) != accesses.end();
}

} // namespace

// The engine splits the script and reports, statement by statement against the schema as the
// statements before it left it, what each reads, writes and calls, in the triggers it fires too;
// the database itself keeps its rows and schema.
TEST(ScriptAnalysis, ReportsWhatEachStatementAndItsTriggersDo)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE Event(id INTEGER PRIMARY KEY, at INTEGER); CREATE INDEX EventAt ON Event(at);"
               "CREATE TABLE Link(eventId INTEGER); CREATE TABLE Note(n);"
               "CREATE TRIGGER Gone AFTER DELETE ON Event BEGIN DELETE FROM Link WHERE eventId = old.id; END;"
               "CREATE TRIGGER Skip BEFORE DELETE ON Link BEGIN "
               "  DELETE FROM Note WHERE n = CASE WHEN old.eventId > 3 THEN RAISE(IGNORE) ELSE changes() END; END;"
               "INSERT INTO Event VALUES(1, 1); ANALYZE;");
    const std::string script = "BEGIN;DELETE FROM Event WHERE at < 5; /* a ; in a comment */ "
                               "ALTER TABLE Event RENAME TO tmp;CREATE TABLE Event(id, at, what);"
                               "INSERT INTO Event SELECT id, at, 'x' FROM tmp;DROP TABLE tmp;COMMIT;VACUUM;ANALYZE;";
    const auto analysis = Sqlite::analyseScript(db, script);
    ASSERT_TRUE(analysis);
    // Nine statements are expected: BEGIN, DELETE, ALTER, CREATE, INSERT, DROP, COMMIT, VACUUM and
    // ANALYZE. The semicolon inside the comment must not start a tenth.
    ASSERT_EQ(analysis->size(), 9u);
    const auto text = [&](std::size_t i) {
        return script.substr((*analysis)[i].begin, (*analysis)[i].end - (*analysis)[i].begin);
    };
    EXPECT_EQ(text(0), "BEGIN;");
    // A statement starts right after the previous semicolon, so the whitespace and comment in
    // front of ALTER belong to it.
    EXPECT_EQ(text(2), " /* a ; in a comment */ ALTER TABLE Event RENAME TO tmp;");
    EXPECT_EQ(text(7), "VACUUM;");

    const Strings deletion = describe((*analysis)[1]);
    for (const char* access : {"delete Event", "read Event.at", "delete Link @Gone(Event)", "read Link.eventId @Gone(Event)",
                               "read Event.id @Gone(Event)", "delete Note @Skip(Link)", "function changes @Skip(Link)"})
        EXPECT_TRUE(has(deletion, access)) << access;
    // The DELETE fires Gone, which fires Skip, and Skip's RAISE(IGNORE) can stop a row, hence
    // mayStop. The INSERT at index 4 fires no such trigger.
    EXPECT_TRUE((*analysis)[1].mayStop);
    EXPECT_EQ((*analysis)[2].renamedTo, "tmp");
    const Strings copy = describe((*analysis)[4]);
    EXPECT_TRUE(has(copy, "insert Event"));
    // The copy reads tmp.at, which shows the ALTER's rename was applied before the INSERT was
    // analysed.
    EXPECT_TRUE(has(copy, "read tmp.at"));
    EXPECT_FALSE((*analysis)[4].mayStop);
    EXPECT_TRUE(has(describe((*analysis)[5]), "drop tmp"));
    EXPECT_TRUE((*analysis)[7].vacuums);
    // Only VACUUM counts as compaction; the closing ANALYZE does not.
    EXPECT_EQ(std::count_if(analysis->begin(), analysis->end(), [](const auto& s) { return s.vacuums; }), 1);

    // The analysed DELETE would have removed the one event and the ALTER would have made tmp, so
    // both checks show the analysis left the real database untouched.
    EXPECT_EQ(column(db, "SELECT count(*) FROM Event"), Strings{"1"});
    EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type='table' AND name='tmp'"), Strings{});
}

// A statement the engine refuses on the copy, or an index dropped first that the script or a
// view needs, gives no analysis: the script then runs as written.
TEST(ScriptAnalysis, NoneWhereTheEngineCannotFollowTheScript)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE t(a, b); CREATE INDEX ta ON t(a); CREATE INDEX tb ON t(b);"
               "CREATE VIEW v AS SELECT * FROM t INDEXED BY tb;");
    // In turn: an unknown table; ta taken as dropped while the script names it; tb taken as
    // dropped while view v needs it; an index that does not exist; and ta dropped harmlessly
    // because nothing names it.
    EXPECT_FALSE(Sqlite::analyseScript(db, "SELECT * FROM missing;"));
    EXPECT_FALSE(Sqlite::analyseScript(db, "SELECT a FROM t INDEXED BY ta;", {"ta"}));
    EXPECT_FALSE(Sqlite::analyseScript(db, "SELECT 1;", {"tb"}));
    EXPECT_FALSE(Sqlite::analyseScript(db, "SELECT 1;", {"missing"}));
    EXPECT_TRUE(Sqlite::analyseScript(db, "SELECT a FROM t;", {"ta"}));
    // A script of empty statements and a comment yields an analysis with zero statements, which
    // differs from no analysis at all.
    EXPECT_EQ(Sqlite::analyseScript(db, " ;; -- nothing\n")->size(), 0u);
}
