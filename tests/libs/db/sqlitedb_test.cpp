/*
 * Exercises the Sqlite wrapper end to end against files on disk, in-memory databases and the raw
 * sqlite3 API. Connections are opened and run scripts through execute. Single statements are
 * prepared either cached or uncached, then stepped, bound with bindNext and read column by column
 * with readText or readNext. Failures are checked as typed exceptions. Their boost error-info tags
 * carry the status code, message, details, file name, SQL text and, for busy errors, the elapsed
 * time. Small helpers read those tags and expose engine handles, so the tests can compare
 * statement identity and transaction state directly.
 */
#include "libs/db/sqlitedb.hpp"

#include "support/filecontent.hpp"
#include "support/platform.hpp"
#include "support/temporarydirectory.hpp"

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/filesystem/operations.hpp>

#include <sqlite3.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace E = Sqlite::Exceptions;

// Returns the string stored under Tag, or the sentinel "<missing>" when the exception has no such
// tag, so a test can tell an absent tag from an empty one.
template <typename Tag>
std::string tagOf(const boost::exception& e)
{
    const auto* value = boost::get_error_info<Tag>(e);
    return value ? *value : std::string("<missing>");
}

// Returns the status code tag, or -1 when it is absent; SQLite result codes are not negative, so
// -1 never matches an expected code.
int statusOf(const boost::exception& e)
{
    const int* value = boost::get_error_info<E::StatusCode_>(e);
    return value ? *value : -1;
}

// Returns the raw sqlite3_stmt behind a wrapper statement, so tests can compare which engine
// statement the cache lends out.
sqlite3_stmt* engineStatement(const Sqlite::Statement& statement)
{
    return statement.statementHandle().stmt();
}

// Every value of the first column of the query, read through the layer.
std::vector<std::string> column(Sqlite::Connection& db, const std::string& sql)
{
    std::vector<std::string> values;
    // Prepared uncached, because an uncached statement is finalised on release and adds nothing to
    // the connection's idle statements.
    auto query = db.prepare(sql, false);
    while (query->step())
        values.push_back(query->readText());
    return values;
}

// sqlite3_get_autocommit returns zero while an explicit transaction is open on the connection.
bool inTransaction(const Sqlite::Connection& db)
{
    return sqlite3_get_autocommit(db.connectionHandle().con()) == 0;
}

// A failed open without create must report the path and SQLite's error text. It must leave the
// connection closed but still remembering the name, and create nothing on disk, not even the
// missing parent directory.
TEST(SqliteConnection, MissingFileWithoutCreateFailsAndStaysClosed)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "absent/data.db";
    Sqlite::Connection db;
    try {
        db.open(name, false);
        FAIL() << "opened";
    } catch (const E::Open& e) {
        EXPECT_EQ(statusOf(e), SQLITE_CANTOPEN);
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
        EXPECT_EQ(tagOf<E::ErrorMsg_>(e), "Unable to open the database file");
        EXPECT_NE(tagOf<E::Details_>(e), "<missing>");
        EXPECT_FALSE(tagOf<E::Details_>(e).empty());
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(db.filename(), name);
    EXPECT_THROW(db.connectionHandle(), E::NoConnection);
    EXPECT_FALSE(TestSupport::exists(name));
    EXPECT_FALSE(TestSupport::exists(dir / "absent"));
}

// With create set, every missing directory on the path is made, and the row written before the
// scope closes must be readable by a later connection opened without create.
TEST(SqliteConnection, CreateMakesTheFileAndItsMissingDirectories)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "a/b/c/data.db";
    {
        Sqlite::Connection db(name, true);
        EXPECT_TRUE(db.isOpen());
        db.execute("CREATE TABLE t(x TEXT);INSERT INTO t VALUES('kept');");
    }
    ASSERT_TRUE(TestSupport::exists(name));
    Sqlite::Connection again(name, false);
    EXPECT_EQ(column(again, "SELECT x FROM t"), std::vector<std::string>{"kept"});
}

TEST(SqliteConnection, InMemoryDatabaseCreatesNoDirectoryAndEmptyNameStaysClosed)
{
    TestSupport::TemporaryDirectory dir;
    const std::string cwd = boost::filesystem::current_path().string();
    // Working inside the empty temporary directory makes any stray file created for ":memory:"
    // show up in the listing below.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    {
        Sqlite::Connection db(Sqlite::inMemory, true);
        db.execute("CREATE TABLE t(x);INSERT INTO t VALUES(1);");
        EXPECT_EQ(column(db, "SELECT count(*) FROM t"), std::vector<std::string>{"1"});
        EXPECT_EQ(db.filename(), ":memory:");
    }
    EXPECT_TRUE(TestSupport::listFiles(dir.path()).empty());
    ASSERT_EQ(chdir(cwd.c_str()), 0);

    // A default-constructed connection is closed. Each operation that needs the engine throws
    // NoConnection, carrying the file name tag and a throw location but no SQL, while
    // idleStatements just reports zero.
    Sqlite::Connection closed;
    EXPECT_FALSE(closed.isOpen());
    try {
        closed.execute("SELECT 1");
        FAIL() << "executed";
    } catch (const E::NoConnection& e) {
        EXPECT_NE(boost::get_error_info<E::Filename_>(e), nullptr);
        EXPECT_EQ(boost::get_error_info<E::SqlQuery_>(e), nullptr);
        EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
    EXPECT_THROW(closed.prepare("SELECT 1", true), E::NoConnection);
    EXPECT_THROW(closed.prepare("SELECT 1", false), E::NoConnection);
    EXPECT_THROW(closed.begin(Sqlite::TransactionType::Exclusive), E::NoConnection);
    EXPECT_EQ(closed.idleStatements("SELECT 1"), 0u);
}

TEST(SqliteConnection, WritesToAReadOnlyDatabaseFail)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "data.db";
    // The temporary connection creates the schema and is closed again at the end of this
    // statement.
    Sqlite::Connection(name, true).execute("CREATE TABLE t(x);");

    Sqlite::Connection queryOnly(name, false);
    queryOnly.execute("PRAGMA query_only=ON;");
    EXPECT_THROW(queryOnly.execute("INSERT INTO t VALUES(1);"), E::ReadOnly);

    // The permission part runs only when the helper reports that read-only file modes bind this
    // process.
    if (!TestSupport::readOnlyBindsThisProcess())
        return;
    TestSupport::makeReadOnly(name);
    Sqlite::Connection readOnly(name, false);
    EXPECT_EQ(column(readOnly, "SELECT count(*) FROM t"), std::vector<std::string>{"0"});
    try {
        readOnly.execute("INSERT INTO t VALUES(1);");
        FAIL() << "written";
    } catch (const E::ReadOnly& e) {
        EXPECT_EQ(statusOf(e), SQLITE_READONLY);
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
    }
}

// Opening a second file on an open connection replaces the first, so its tables are gone. A
// statement prepared from the old database does not join the new connection's idle pool when it is
// released.
TEST(SqliteConnection, ReopeningReplacesTheDatabase)
{
    TestSupport::TemporaryDirectory dir;
    Sqlite::Connection db(dir / "one.db", true);
    db.execute("CREATE TABLE one(x);");
    auto cached = db.prepare("SELECT count(*) FROM one", true);
    db.open(dir / "two.db", true);
    EXPECT_EQ(db.filename(), dir / "two.db");
    EXPECT_THROW(db.execute("SELECT * FROM one;"), E::Error);
    cached.reset();
    EXPECT_EQ(db.idleStatements("SELECT count(*) FROM one"), 0u);
}

TEST(SqliteTransactions, BeginCommitAndRollbackOnClose)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "data.db";
    Sqlite::Connection db(name, true);
    db.execute("CREATE TABLE t(x);");
    // Each transaction type, including an arbitrary value cast to the enum, must begin a
    // transaction, and commit must end it; each pass inserts one row, four in all.
    for (auto type : {Sqlite::TransactionType::Deferred, Sqlite::TransactionType::Immediate,
                      Sqlite::TransactionType::Exclusive, static_cast<Sqlite::TransactionType>(7)}) {
        SCOPED_TRACE(static_cast<int>(type));
        db.begin(type);
        EXPECT_TRUE(inTransaction(db));
        db.execute("INSERT INTO t VALUES(1);");
        db.commit();
        EXPECT_FALSE(inTransaction(db));
    }
    db.begin(Sqlite::TransactionType::Deferred);
    try {
        // A second begin inside an open transaction fails, and the error names the exact statement
        // that was sent.
        db.begin(Sqlite::TransactionType::Exclusive);
        FAIL() << "nested transaction started";
    } catch (const E::Error& e) {
        EXPECT_EQ(tagOf<E::SqlQuery_>(e), "BEGIN EXCLUSIVE TRANSACTION;");
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
    }
    db.commit();
    // With no transaction left open, commit fails.
    EXPECT_THROW(db.commit(), E::Error);
    // vacuum and analyze run outside any transaction; analyze leaves the sqlite_stat1 table that
    // the next check counts.
    db.vacuum();
    db.analyze();
    EXPECT_EQ(column(db, "SELECT count(*) FROM sqlite_master WHERE name='sqlite_stat1'"),
              std::vector<std::string>{"1"});

    db.begin(Sqlite::TransactionType::Exclusive);
    db.execute("INSERT INTO t VALUES(2);");
    // Reopening while an exclusive transaction is still open drops the uncommitted insert, so only
    // the four rows committed in the loop remain.
    db.open(name, false);
    EXPECT_EQ(column(db, "SELECT count(*) FROM t"), std::vector<std::string>{"4"});
}

// The script runs statement by statement. The CREATE and first INSERT stay applied, the misspelled
// SELEC stops it, and the last INSERT never runs. The error carries the whole script, not just the
// failing part.
TEST(SqliteExecute, ScriptWithASyntaxErrorKeepsEarlierStatementsAndSaysWhatFailed)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "data.db";
    Sqlite::Connection db(name, true);
    const std::string script = "CREATE TABLE t(x);INSERT INTO t VALUES(1);SELEC x FROM t;INSERT INTO t VALUES(2);";
    try {
        db.execute(script);
        FAIL() << "executed";
    } catch (const E::Error& e) {
        EXPECT_EQ(statusOf(e), SQLITE_ERROR);
        EXPECT_EQ(tagOf<E::ErrorMsg_>(e), "SQL error or missing database");
        EXPECT_NE(tagOf<E::Details_>(e).find("syntax error"), std::string::npos);
        EXPECT_EQ(tagOf<E::SqlQuery_>(e), script);
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
        // No elapsed time tag here; the busy tests check that Busy errors do carry one.
        EXPECT_EQ(boost::get_error_info<E::ElapsedTime_>(e), nullptr);
        const std::string text = e.what();
        // what() starts with the dynamic type, then lists every tag as a Name=value segment,
        // separated by '|'.
        EXPECT_EQ(text.find("boost::wrapexcept<Sqlite::Exceptions::Error>|"), 0u) << text;
        for (const std::string& segment : std::vector<std::string>{
             "Sqlite::Exceptions::Details=near \"SELEC\": syntax error",
              "Sqlite::Exceptions::ErrorMsg=SQL error or missing database",
              "Sqlite::Exceptions::Filename=" + name, "Sqlite::Exceptions::SqlQuery=" + script,
              std::string("Sqlite::Exceptions::StatusCode=1")})
            EXPECT_NE(text.find(segment), std::string::npos) << segment << " in " << text;
    }
    EXPECT_EQ(column(db, "SELECT x FROM t"), std::vector<std::string>{"1"});
}

TEST(SqliteExecute, PragmasAndQueriesThatReturnRowsAreAccepted)
{
    TestSupport::TemporaryDirectory dir;
    Sqlite::Connection db(dir / "data.db", true);
    db.execute("PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA user_version=13;"
               "CREATE TABLE t(x);INSERT INTO t VALUES(1);SELECT * FROM t;PRAGMA user_version;");
    EXPECT_EQ(column(db, "PRAGMA user_version"), std::vector<std::string>{"13"});
    EXPECT_EQ(column(db, "PRAGMA journal_mode"), std::vector<std::string>{"off"});
    // An empty script and one made only of separators do nothing.
    EXPECT_NO_THROW(db.execute(""));
    EXPECT_NO_THROW(db.execute(" ; ;"));
}

TEST(SqliteExecute, CorruptFileIsNotADatabase)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "random.db";
    // A fixed seed gives the same 16384 pseudo-random bytes on every run; opening the file without
    // create still succeeds, and the failure comes only when a statement reads it.
    std::mt19937 generator(12);
    std::string bytes(16384, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    TestSupport::writeFile(name, bytes);

    Sqlite::Connection db(name, false);
    try {
        db.execute("SELECT count(*) FROM sqlite_master;");
        FAIL() << "read";
    } catch (const E::BadFile& e) {
        EXPECT_EQ(statusOf(e), SQLITE_NOTADB);
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
        EXPECT_EQ(tagOf<E::ErrorMsg_>(e), "File opened that is not a database file");
    }
    // SELECT 1 touches no table, so it compiles and steps even on this file, while a query naming
    // sqlite_master already fails in prepare.
    auto query = db.prepare("SELECT 1", false);
    EXPECT_NO_THROW(query->step());
    try {
        db.prepare("SELECT * FROM sqlite_master", false);
        FAIL() << "compiled";
    } catch (const E::BadFile& e) {
        EXPECT_EQ(tagOf<E::SqlQuery_>(e), "SELECT * FROM sqlite_master");
    }
    // Nothing the test did altered the file.
    EXPECT_EQ(TestSupport::readFile(name), bytes);
}

TEST(SqliteStatements, CacheHandsOutOneStatementOnceAndKeepsItsIdleOnes)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE t(x);");
    const std::string sql = "SELECT x FROM t WHERE x=?";

    auto first = db.prepare(sql, true);
    sqlite3_stmt* firstEngine = engineStatement(*first);
    // A second prepare of the same SQL, while the first is still held, gets a different engine
    // statement, because cached statements are lent out one at a time.
    auto second = db.prepare(sql, true);
    sqlite3_stmt* secondEngine = engineStatement(*second);
    EXPECT_NE(secondEngine, firstEngine);
    EXPECT_EQ(db.idleStatements(sql), 0u);
    first.reset();
    second.reset();
    // Releasing cached statements returns them to the idle pool for that SQL text: two here.
    EXPECT_EQ(db.idleStatements(sql), 2u);

    // Each cached prepare takes one idle statement. After two the pool is empty, and the two
    // handed out are exactly the two created earlier, in either order.
    auto reused = db.prepare(sql, true);
    sqlite3_stmt* reusedEngine = engineStatement(*reused);
    EXPECT_EQ(db.idleStatements(sql), 1u);
    auto other = db.prepare(sql, true);
    EXPECT_EQ(db.idleStatements(sql), 0u);
    const std::set<sqlite3_stmt*> handedOut{reusedEngine, engineStatement(*other)};
    EXPECT_EQ(handedOut, (std::set<sqlite3_stmt*>{firstEngine, secondEngine}));
    reused.reset();
    // Only reused is idle, so the next prepare gets it back. That temporary is released at the end
    // of the statement, leaving one idle, and releasing other makes two.
    EXPECT_EQ(engineStatement(*db.prepare(sql, true)), reusedEngine);
    other.reset();

    // An uncached statement never joins the pool, so the count stays at two.
    auto uncached = db.prepare(sql, false);
    uncached.reset();
    EXPECT_EQ(db.idleStatements(sql), 2u);

    // The cache key is the full text, including the tail after the first statement.
    const std::string withTail = "SELECT 1; SELECT 2";
    sqlite3_stmt* tailEngine = engineStatement(*db.prepare(withTail, true));
    EXPECT_EQ(db.idleStatements(withTail), 1u);
    EXPECT_EQ(engineStatement(*db.prepare(withTail, true)), tailEngine);
}

// A statement returned to the cache has its bindings cleared. On the next use ?1 is NULL, so the
// first column reads "1", and readText gives "" for the NULL.
TEST(SqliteStatements, ReusedStatementStartsWithoutThePreviousValues)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    const std::string sql = "SELECT ?1 IS NULL, ?1";
    {
        auto statement = db.prepare(sql, true);
        Sqlite::bindNext(*statement, "old");
        ASSERT_TRUE(statement->step());
        EXPECT_EQ(statement->readText(), "0");
    }
    auto statement = db.prepare(sql, true);
    ASSERT_TRUE(statement->step());
    EXPECT_EQ(statement->readText(), "1");
    EXPECT_EQ(statement->readText(), "");
}

// Statements, cached or not, may be destroyed after their connection has closed; the test passes
// if releasing them does not crash.
TEST(SqliteStatements, StatementsOutlivingTheirConnectionAreFinalised)
{
    std::unique_ptr<Sqlite::Statement> cached;
    std::unique_ptr<Sqlite::Statement> plain;
    {
        Sqlite::Connection db(Sqlite::inMemory, true);
        cached = db.prepare("SELECT 1", true);
        plain = db.prepare("SELECT 2", false);
        ASSERT_TRUE(cached->step());
    }
    cached.reset();
    plain.reset();
}

// SQL holding only a comment compiles to no engine statement. Such a statement can be prepared,
// but every use throws NoStatement with the file name, while real syntax errors fail in prepare
// itself.
TEST(SqliteStatements, StatementWithoutSqlFailsOnUse)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "data.db";
    Sqlite::Connection db(name, true);
    for (bool cached : {false, true}) {
        auto statement = db.prepare("  -- nothing here\n", cached);
        EXPECT_THROW(statement->statementHandle(), E::NoStatement);
        try {
            statement->step();
            FAIL() << "stepped";
        } catch (const E::NoStatement& e) {
            EXPECT_EQ(tagOf<E::Filename_>(e), name);
        }
        EXPECT_THROW(statement->reset(), E::NoStatement);
        EXPECT_THROW(Sqlite::bindNext(*statement, "x"), E::NoStatement);
    }
    for (bool cached : {false, true}) {
        try {
            db.prepare("SELECT FROM WHERE", cached);
            FAIL() << "compiled";
        } catch (const E::Error& e) {
            EXPECT_EQ(tagOf<E::SqlQuery_>(e), "SELECT FROM WHERE");
            EXPECT_EQ(tagOf<E::Filename_>(e), name);
            EXPECT_NE(tagOf<E::Details_>(e).find("syntax error"), std::string::npos);
        }
    }
}

TEST(SqliteStatements, ReadingColumns)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    auto statement = db.prepare("SELECT 'abc', NULL, 42, CAST(X'41C328' AS TEXT), CAST(X'610062' AS TEXT)", true);
    // Each readText call reads the next column of the current row. It throws NoRow before the
    // first step, after reset and after the last row.
    EXPECT_THROW(statement->readText(), E::NoRow);
    ASSERT_TRUE(statement->step());
    std::string text;
    // readNext overwrites its target, so a NULL column replaces existing text with "".
    Sqlite::readNext(*statement, text);
    EXPECT_EQ(text, "abc");
    text = "not cleared";
    Sqlite::readNext(*statement, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(statement->readText(), "42");
    EXPECT_EQ(statement->readText(), "A\xEF\xBF\xBD(");
    // Text with an embedded NUL keeps its full length of three bytes.
    EXPECT_EQ(statement->readText(), std::string("a\0b", 3));
    try {
        // Reading past the last column throws Range with SQLITE_RANGE. Range and NoRow from
        // reading carry no throw location tag.
        statement->readText();
        FAIL() << "read past the last column";
    } catch (const E::Range& e) {
        EXPECT_EQ(statusOf(e), SQLITE_RANGE);
        EXPECT_EQ(tagOf<E::ErrorMsg_>(e), "2nd parameter to sqlite3_bind out of range");
        EXPECT_EQ(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
    statement->reset();
    try {
        statement->readText();
        FAIL() << "read without a row";
    } catch (const E::NoRow& e) {
        EXPECT_EQ(boost::get_error_info<boost::throw_line>(e), nullptr);
    }
    ASSERT_TRUE(statement->step());
    statement->readText();
    // After a new step, reading starts again at the first column, so the second read of the row is
    // the NULL column.
    EXPECT_EQ(statement->readText(), "");
    EXPECT_FALSE(statement->step());
    EXPECT_THROW(statement->readText(), E::NoRow);
}

TEST(SqliteStatements, BindingAndLastRowIds)
{
    Sqlite::Connection db(Sqlite::inMemory, true);
    db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT UNIQUE, b TEXT);");
    auto insert = db.prepare("INSERT INTO t(id, a, b) VALUES(?, ?, ?)", true);
    // lastRowId is -1 until a step has inserted a row.
    EXPECT_EQ(insert->lastRowId(), -1);

    std::string value = "40";
    // bindNext fills parameters in order, 1, 2, 3. The later query expects the stored text to be
    // "first", the value at binding time, even though value changes afterwards.
    Sqlite::bindNext(*insert, value);
    value = "first";
    Sqlite::bindNext(*insert, value);
    value = "changed after binding";
    Sqlite::bindNext(*insert, "");
    std::int64_t rowId = 0;
    // step returns false when the statement yields no row, and writes the new rowid through the
    // pointer; with id bound to 40 the rowid is 40.
    EXPECT_FALSE(insert->step(&rowId));
    EXPECT_EQ(rowId, 40);
    EXPECT_EQ(insert->lastRowId(), 40);

    // After a step, binding starts again at parameter 1, so the fourth bindNext exceeds the three
    // parameters and throws Range. After reset, binding starts at 1 again, and row 41 is never
    // inserted.
    Sqlite::bindNext(*insert, "41");
    Sqlite::bindNext(*insert, "numbering restarts after a step");
    Sqlite::bindNext(*insert, "b");
    EXPECT_THROW(Sqlite::bindNext(*insert, "one too many"), E::Range);
    insert->reset();
    Sqlite::bindNext(*insert, "42");
    Sqlite::bindNext(*insert, "second");
    Sqlite::bindNext(*insert, "b");
    EXPECT_FALSE(insert->step(&rowId));
    EXPECT_EQ(rowId, 42);

    Sqlite::bindNext(*insert, "43");
    Sqlite::bindNext(*insert, "second");
    Sqlite::bindNext(*insert, "b");
    try {
        // Reusing "second" breaks the UNIQUE column. The statement stays usable afterwards, and
        // the next binds start again at parameter 1.
        insert->step();
        FAIL() << "duplicate inserted";
    } catch (const E::Constraint& e) {
        EXPECT_EQ(statusOf(e), SQLITE_CONSTRAINT);
        EXPECT_EQ(tagOf<E::Filename_>(e), ":memory:");
        EXPECT_NE(tagOf<E::Details_>(e).find("UNIQUE"), std::string::npos);
    }
    Sqlite::bindNext(*insert, "44");
    Sqlite::bindNext(*insert, "third");
    Sqlite::bindNext(*insert, "b");
    EXPECT_FALSE(insert->step(&rowId));
    EXPECT_EQ(rowId, 44);

    auto query = db.prepare("SELECT a, b FROM t ORDER BY id", false);
    rowId = 0;
    // A SELECT step reports rowid -1, both through the pointer and through lastRowId.
    EXPECT_TRUE(query->step(&rowId));
    EXPECT_EQ(rowId, -1);
    EXPECT_EQ(query->lastRowId(), -1);
    EXPECT_EQ(query->readText(), "first");
    EXPECT_EQ(query->readText(), "");
    EXPECT_EQ(column(db, "SELECT a FROM t ORDER BY id"),
              (std::vector<std::string>{"first", "second", "third"}));

    auto noParameters = db.prepare("SELECT 1", false);
    // Binding to a statement with no parameters fails at once.
    EXPECT_THROW(Sqlite::bindNext(*noParameters, "x"), E::Range);
}

TEST(SqliteBusy, LockedDatabaseGivesBusyWithTheTimeSpent)
{
    TestSupport::TemporaryDirectory dir;
    const std::string name = dir / "data.db";
    Sqlite::Connection owner(name, true);
    owner.execute("CREATE TABLE t(x);");
    Sqlite::Connection blocked(name, false);
    auto query = blocked.prepare("SELECT count(*) FROM t", true);
    // owner holds an exclusive transaction, so blocked is refused with SQLITE_BUSY on every access
    // until the commit.
    owner.begin(Sqlite::TransactionType::Exclusive);
    owner.execute("INSERT INTO t VALUES(1);");

    std::vector<std::int32_t> retries;
    // The handler gets the number of earlier retries and returns whether to try again. Returning
    // false at count 3 gives the calls 0, 1, 2, 3 before Busy is thrown.
    blocked.setBusyHandler([&retries](std::int32_t count) {
        retries.push_back(count);
        return count < 3;
    });
    try {
        blocked.execute("INSERT INTO t VALUES(2);");
        FAIL() << "written";
    } catch (const E::Busy& e) {
        EXPECT_EQ(statusOf(e), SQLITE_BUSY);
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
        EXPECT_EQ(tagOf<E::SqlQuery_>(e), "INSERT INTO t VALUES(2);");
        // Busy errors add the time spent waiting as a tag, which also appears in what().
        EXPECT_FALSE(tagOf<E::ElapsedTime_>(e).empty());
        EXPECT_NE(tagOf<E::ElapsedTime_>(e), "<missing>");
        EXPECT_NE(std::string(e.what()).find("Sqlite::Exceptions::ElapsedTime="), std::string::npos);
    }
    EXPECT_EQ(retries, (std::vector<std::int32_t>{0, 1, 2, 3}));

    // A statement prepared before the lock fails in step the same way under the limited handler.
    blocked.setBusyHandler(Sqlite::limitedBusyHandler(2));
    try {
        query->step();
        FAIL() << "read";
    } catch (const E::Busy& e) {
        EXPECT_EQ(tagOf<E::Filename_>(e), name);
        EXPECT_NE(tagOf<E::ElapsedTime_>(e), "<missing>");
    }

    // Even with an empty BusyHandler, the locked database gives Busy.
    blocked.setBusyHandler(Sqlite::BusyHandler());
    EXPECT_THROW(blocked.execute("SELECT * FROM t;"), E::Busy);

    // After the commit, the same statement that failed steps normally and counts the owner's one
    // row.
    owner.commit();
    EXPECT_TRUE(query->step());
    EXPECT_EQ(query->readText(), "1");
}

TEST(SqliteBusy, BackOffGivesUpAfterItsLimit)
{
    // defaultBusyHandler keeps retrying for counts of 0 and below, and gives up at 323 and at
    // 100000. limitedBusyHandler(2) allows counts up to 2 and refuses 3.
    EXPECT_FALSE(Sqlite::defaultBusyHandler(323));
    EXPECT_FALSE(Sqlite::defaultBusyHandler(100000));
    EXPECT_TRUE(Sqlite::defaultBusyHandler(0));
    EXPECT_TRUE(Sqlite::defaultBusyHandler(-5));
    const Sqlite::BusyHandler limited = Sqlite::limitedBusyHandler(2);
    EXPECT_TRUE(limited(2));
    EXPECT_FALSE(limited(3));
}

} // namespace

namespace {

TEST(SqliteExecute, AStopPredicateEndsALongStatementBesideTheProgressCallback)
{
    Sqlite::Connection db(":memory:", true);
    int ticks = 0;
    // The callback runs every 1000 instructions, and the stopWhen predicate is checked alongside
    // it.
    db.onEveryInstructions(1000, [&ticks] { ++ticks; });
    const std::string count = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                              "SELECT count(*) FROM n;";
    bool stop = false;
    // When the predicate turns true on the third tick, the running statement is interrupted. An
    // empty predicate later lets the million-row recursive count finish, while the callback keeps
    // firing.
    db.stopWhen([&stop, &ticks] { return stop = ticks >= 3; });
    EXPECT_THROW(db.execute(count), E::Interrupt);
    EXPECT_TRUE(stop);
    EXPECT_EQ(3, ticks);
    db.stopWhen({});
    EXPECT_NO_THROW(db.execute(count));
    EXPECT_GT(ticks, 3);
}

} // namespace
