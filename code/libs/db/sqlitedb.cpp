/*
 * Wraps the SQLite C API. Connection opens a database file, either through the files library's
 * system path form or through the path-as-given layer, and installs a busy handler that backs off,
 * plus an optional progress and stop callback. It runs SQL with execute or compiles it with
 * prepare. A prepared statement is either compiled fresh or taken from the connection's
 * StatementCache, and a cached one is handed back through a weak pointer when it is destroyed.
 * Statement steps, binds parameters and reads columns with one cursor that step sets back to zero.
 * Failures become exceptions carrying the SQL, the file name and, for execute and step, the
 * elapsed time.
 */
#include "libs/db/sqlitedb.hpp"

#include "libs/db/engine.hpp"
#include "libs/db/pathasgiven.hpp"

#include "libs/files/operations.hpp"
#include "libs/files/pathencoding.hpp"
#include "libs/files/paths.hpp"
#include "libs/string/unicode.hpp"

#include <boost/throw_exception.hpp>

#include <sqlite3.h>

#include <chrono>
#include <climits>
#include <string_view>
#include <thread>

namespace Sqlite {

const char* const inMemory = ":memory:";

namespace {

constexpr int openReadWrite = SQLITE_OPEN_READWRITE;
constexpr int openReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
// The default number of busy retries before the handler declines.
constexpr std::int32_t defaultBusyRetryLimit = 322;
// Delays in milliseconds, indexed by the busy handler's retry count.
constexpr int busyWaitsMs[] = {1,  1,  2,  3,   4,   5,   7,   10,  15,  20,  30,
                               40, 55, 75, 100, 150, 200, 300, 400, 550, 750, 1000};
// The index of the last delay, which every count past the end of the table reuses.
constexpr std::int32_t lastBusyWait = sizeof(busyWaitsMs) / sizeof(busyWaitsMs[0]) - 1;

bool busyBackOff(std::int32_t count, std::int32_t retryLimit)
{
    // Past the limit the handler declines, and the engine then reports the database as busy.
    if (count > retryLimit)
        return false;
    // Example: count 3 sleeps 3 ms, and count 50 sleeps the last entry, 1000 ms. A negative count
    // also uses the last entry.
    const std::int32_t index = (count < 0 || count > lastBusyWait) ? lastBusyWait : count;
    std::this_thread::sleep_for(std::chrono::milliseconds(busyWaitsMs[index]));
    return true;
}

const char* transactionKeyword(TransactionType type)
{
    switch (type) {
    case TransactionType::Deferred:
        return "DEFERRED";
    case TransactionType::Immediate:
        return "IMMEDIATE";
    case TransactionType::Exclusive:
        return "EXCLUSIVE";
    }
    return "";
}

// Success is any code for which resultCodeMessage gives no message.
bool isSuccess(int code)
{
    return resultCodeMessage(code) == nullptr;
}

struct EngineMessageFree {
    void operator()(char* message) const noexcept { sqlite3_free(message); }
};

struct StatementFinalize {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

using CompiledStatement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

CompiledStatement compile(const ConnectionHandle& connection, const std::string& sql)
{
    try {
        sqlite3* database = connection.con();
        // sqlite3_prepare_v2 takes an int length, so longer text is refused before the call.
        if (sql.size() > static_cast<std::size_t>(INT_MAX))
            raiseError(SQLITE_TOOBIG, std::string(), std::string());
        sqlite3_stmt* raw = nullptr;
        ErrorScope scope(database);
        const int code =
            sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
        // The raw pointer is owned before the check, so the statement is finalised if the check
        // throws.
        CompiledStatement statement(raw);
        scope.check(code);
        return statement;
    } catch (Exceptions::Sqlite& e) {
        e << Exceptions::SqlQuery_(sql);
        throw;
    }
}

// Without text a column is NULL, past the end, or its conversion ran out of memory. The
// connection's current code is not asked: after a successful read it may still hold an older
// failure.
int columnReadCode(sqlite3_stmt* statement, int column, const char* text)
{
    if (text)
        return SQLITE_OK;
    if (column < 0 || column >= sqlite3_data_count(statement))
        return SQLITE_RANGE;
    return sqlite3_column_type(statement, column) == SQLITE_NULL ? SQLITE_OK : SQLITE_NOMEM;
}

// The name by which the engine opens the database: the files library's form of it, so that a
// long name reaches the system in its extended-length form as every other file of the program
// does. The in-memory database and the private temporary one (empty name) keep their names.
std::string engineName(const std::string& filename)
{
    if (filename.empty() || filename == inMemory)
        return filename;
    const std::string name = Files::systemPath(filename).string();
    // An empty system path is taken as a name that is not UTF-8.
    if (name.empty())
        raiseError(SQLITE_CANTOPEN, "the name is not UTF-8", filename);
    return name;
}

void createParentDirectory(const std::string& filename)
{
    // Only a name with a parent directory creates one.
    const std::string parent = Files::parentPath(filename);
    if (!parent.empty())
        Files::createDirectory(parent);
}

} // namespace

sqlite3* ConnectionHandle::con() const
{
    if (!database_)
        BOOST_THROW_EXCEPTION(Exceptions::NoConnection());
    return database_;
}

sqlite3_stmt* StatementHandle::stmt() const
{
    if (!statement_)
        BOOST_THROW_EXCEPTION(Exceptions::NoStatement());
    return statement_;
}

bool defaultBusyHandler(std::int32_t count)
{
    return busyBackOff(count, defaultBusyRetryLimit);
}

BusyHandler limitedBusyHandler(std::int32_t retryLimit)
{
    return [retryLimit](std::int32_t count) { return busyBackOff(count, retryLimit); };
}

// The sum of the sleeps for counts 0 through retryLimit, because the handler declines at
// retryLimit + 1. Example: a limit of 2 gives 1 + 1 + 2 = 4 ms.
std::chrono::milliseconds busyWaitLimit(std::int32_t retryLimit)
{
    std::chrono::milliseconds total(0);
    for (std::int32_t count = 0; count <= retryLimit; ++count)
        total += std::chrono::milliseconds(busyWaitsMs[count > lastBusyWait ? lastBusyWait : count]);
    return total;
}

std::chrono::milliseconds defaultBusyWaitLimit()
{
    return busyWaitLimit(defaultBusyRetryLimit);
}

Connection::Connection(const std::string& filename, bool create)
{
    // An empty name opens nothing, and open must be called later.
    if (!filename.empty())
        open(filename, create);
}

Connection::~Connection()
{
    close();
}

void Connection::close() noexcept
{
    // Dropping the shared cache first means statements still alive hold only a weak pointer to it,
    // so each one finalises itself when released.
    cache_.reset();
    if (database_) {
        // A statement still alive keeps the engine connection until it is finalised.
        sqlite3_close_v2(database_);
        database_ = nullptr;
    }
}

void Connection::open(const std::string& filename, bool create)
{
    int flags = openReadWrite;
    if (create) {
        flags = openReadWriteCreate;
        // The in-memory name has no parent directory to create.
        if (filename != inMemory)
            createParentDirectory(filename);
    }
    openAs(filename, engineName(filename), flags, nullptr);
}

void Connection::openReached(const std::string& reachPath, const std::string& shown)
{
    openAs(shown, engineName(reachPath), openReadWrite, pathAsGivenLayer());
}

void Connection::openAs(const std::string& filename, const std::string& name, int flags, const char* layer)
{
    // Reopening closes the current database first and sets the shown name before the attempt.
    close();
    filename_ = filename;
    prepareEngine();
    sqlite3* database = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &database, flags, layer);
    if (!isSuccess(code) || !database) {
        std::string message = errorMessage(database);
        // When the engine gives no message, the failure is reported as "memory".
        if (message.empty())
            message = "memory";
        sqlite3_close(database);
        raiseError(code, message, filename);
        raiseError(SQLITE_CANTOPEN, message, filename);
    }
    database_ = database;
    // Each open gets a fresh statement cache and the default busy handler, whatever handler was
    // set before.
    cache_ = std::make_shared<StatementCache>(database_);
    setBusyHandler(&defaultBusyHandler);
    installProgressCallback();
}

ConnectionHandle Connection::connectionHandle() const
{
    if (!database_)
        BOOST_THROW_EXCEPTION(Exceptions::NoConnection());
    return ConnectionHandle(database_);
}

int Connection::onBusy(void* context, int count) noexcept
{
    // The handler's result, 1 to retry or 0 to give up, goes back to the engine. An exception
    // cannot cross the C callback, so one is taken as giving up.
    const auto* connection = static_cast<const Connection*>(context);
    if (!connection->busyHandler_)
        return 0;
    try {
        return connection->busyHandler_(count) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void Connection::setBusyHandler(BusyHandler handler)
{
    busyHandler_ = std::move(handler);
    if (!database_)
        return;
    ErrorScope scope(database_);
    scope.check(sqlite3_busy_handler(database_, &Connection::onBusy, this));
}

int Connection::onProgress(void* context) noexcept
{
    const auto* connection = static_cast<const Connection*>(context);
    try {
        // Progress is reported only with a callback and a positive interval. A return of 1 makes
        // the engine interrupt the running statement.
        if (connection->progress_ && connection->progressInstructions_ > 0)
            connection->progress_();
        return connection->stop_ && connection->stop_() ? 1 : 0;
    } catch (...) {
    }
    return 0;
}

void Connection::onEveryInstructions(int instructions, ProgressCallback callback)
{
    progress_ = std::move(callback);
    progressInstructions_ = instructions;
    installProgressCallback();
}

void Connection::stopWhen(StopPredicate stop)
{
    stop_ = std::move(stop);
    installProgressCallback();
}

void Connection::installProgressCallback() noexcept
{
    if (!database_)
        return;
    const bool showsProgress = progress_ && progressInstructions_ > 0;
    // The handler runs every progressInstructions_ instructions when progress is shown, and every
    // stopCheckInstructions otherwise. With neither a callback nor a stop predicate, the handler
    // is removed.
    if (showsProgress || stop_)
        sqlite3_progress_handler(database_, showsProgress ? progressInstructions_ : stopCheckInstructions,
                                 &Connection::onProgress, this);
    else
        sqlite3_progress_handler(database_, 0, nullptr, nullptr);
}

void Connection::begin(TransactionType type)
{
    execute(std::string("BEGIN ") + transactionKeyword(type) + " TRANSACTION;");
}

void Connection::commit()
{
    execute("COMMIT;");
}

void Connection::analyze()
{
    execute("ANALYZE;");
}

void Connection::vacuum()
{
    execute("VACUUM;");
}

void Connection::execute(const std::string& sql)
{
    const Stopwatch stopwatch;
    try {
        sqlite3* database = connectionHandle().con();
        try {
            char* raw = nullptr;
            // sqlite3_exec runs every statement in the text in turn. The engine's message is freed
            // by the unique_ptr.
            const int code = sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &raw);
            const std::unique_ptr<char, EngineMessageFree> message(raw);
            raiseError(code, message ? std::string(message.get()) : std::string(), std::string());
        } catch (Exceptions::Exception& e) {
            e << Exceptions::SqlQuery_(sql);
            throw;
        }
    } catch (Exceptions::Exception& e) {
        e << Exceptions::Filename_(filename_);
        attachElapsedTime(e, stopwatch);
        throw;
    }
}

std::unique_ptr<Statement> Connection::prepare(const std::string& sql, bool cached)
{
    try {
        return prepareStatement(sql, cached);
    } catch (Exceptions::Exception& e) {
        e << Exceptions::Filename_(filename_);
        throw;
    }
}

std::unique_ptr<Statement> Connection::prepareStatement(const std::string& sql, bool cached)
{
    // The Statement takes ownership of the compiled pointer. release comes only after make_unique
    // succeeds, so a throw still finalises the statement.
    if (!cached || !cache_) {
        CompiledStatement statement = compile(connectionHandle(), sql);
        auto result = std::make_unique<Statement>(filename_, Statement::ReleaseCallback(),
                                                  statement.get());
        statement.release();
        return result;
    }
    // The cache is searched by the exact SQL text, and a miss compiles the statement anew.
    CompiledStatement statement(cache_->take(sql));
    if (!statement)
        statement = compile(connectionHandle(), sql);
    std::weak_ptr<StatementCache> cache = cache_;
    // The weak pointer lets a statement that outlives the connection's cache finalise itself
    // instead of returning to a cache that is gone.
    Statement::ReleaseCallback release = [cache, sql](StatementHandle handle) {
        sqlite3_stmt* raw = handle.stmt();
        if (const auto owner = cache.lock())
            owner->release(raw, sql);
        else
            sqlite3_finalize(raw);
    };
    auto result = std::make_unique<Statement>(filename_, std::move(release), statement.get());
    statement.release();
    return result;
}

void Connection::releaseStatement(StatementHandle handle) noexcept
{
    try {
        sqlite3_stmt* statement = handle.stmt();
        if (!cache_) {
            sqlite3_finalize(statement);
            return;
        }
        // The cache key is the SQL text the engine keeps for the statement.
        const char* text = sqlite3_sql(statement);
        cache_->release(statement, text ? std::string(text) : std::string());
    } catch (...) {
    }
}

std::size_t Connection::idleStatements(const std::string& sql) const
{
    return cache_ ? cache_->idleCount(sql) : 0;
}

Statement::Statement(std::string filename, ReleaseCallback release, sqlite3_stmt* statement) noexcept
    : filename_(std::move(filename)), release_(std::move(release)), statement_(statement)
{
}

Statement::~Statement()
{
    if (!statement_)
        return;
    if (!release_) {
        sqlite3_finalize(statement_);
        return;
    }
    try {
        release_(StatementHandle(statement_));
    } catch (...) {
    }
}

StatementHandle Statement::statementHandle() const
{
    if (!statement_)
        BOOST_THROW_EXCEPTION(Exceptions::NoStatement());
    return StatementHandle(statement_);
}

bool Statement::step(std::int64_t* lastRowId)
{
    // The per-step state is cleared first. needsReset_ makes the next bind reset the statement,
    // and cursor_ 0 makes reads start at column 0.
    lastRowId_ = -1;
    cursor_ = 0;
    needsReset_ = true;
    hasRow_ = false;
    const Stopwatch stopwatch;
    int code = SQLITE_OK;
    try {
        sqlite3_stmt* statement = statementHandle().stmt();
        sqlite3* database = ConnectionHandle(sqlite3_db_handle(statement)).con();
        ErrorScope scope(database);
        code = sqlite3_step(statement);
        const std::int64_t inserted = sqlite3_last_insert_rowid(database);
        try {
            scope.check(code);
        } catch (Exceptions::Sqlite&) {
            // The failure is reported here; a later reset must not report it again.
            sqlite3_reset(statement);
            throw;
        }
        // The last inserted rowid is recorded only when the step produced no row.
        if (code != SQLITE_ROW)
            lastRowId_ = inserted;
    } catch (Exceptions::Exception& e) {
        e << Exceptions::Filename_(filename_);
        attachElapsedTime(e, stopwatch);
        throw;
    }
    if (lastRowId)
        *lastRowId = lastRowId_;
    hasRow_ = code == SQLITE_ROW;
    return hasRow_;
}

void Statement::reset()
{
    cursor_ = 0;
    hasRow_ = false;
    sqlite3_stmt* statement = statementHandle().stmt();
    ErrorScope scope(sqlite3_db_handle(statement));
    scope.check(sqlite3_reset(statement));
}

void Statement::bindText(const std::string& value)
{
    // Only the first bind after a step resets the statement, so later binds add parameters in
    // turn.
    if (needsReset_) {
        needsReset_ = false;
        reset();
    }
    // Parameters are numbered from 1, so the first bind after a reset takes index 1.
    const int index = ++cursor_;
    sqlite3_stmt* statement = statementHandle().stmt();
    ErrorScope scope(sqlite3_db_handle(statement));
    // SQLITE_TRANSIENT makes the engine copy the value, so the string need not outlive the
    // statement.
    scope.check(sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                    SQLITE_UTF8));
}

std::string Statement::readText()
{
    if (!hasRow_)
        boost::throw_exception(Exceptions::NoRow());
    // Columns are numbered from 0, so each read takes the next column of the current row.
    const int column = cursor_++;
    sqlite3_stmt* statement = statementHandle().stmt();
    ErrorScope scope(sqlite3_db_handle(statement));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    const auto size = text ? static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) : 0;
    scope.check(columnReadCode(statement, column, text));
    // A NULL column reads back as an empty string.
    return text ? String::fixUtf8(std::string_view(text, size)) : std::string();
}

void bindNext(Statement& statement, const std::string& value)
{
    statement.bindText(value);
}

void readNext(Statement& statement, std::string& out)
{
    out = statement.readText();
}

} // namespace Sqlite
