#include "migrator/service/version13/workestimate.hpp"

#include "libs/db/sqlitedb.hpp"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <vector>

namespace Migration {

namespace {

// The engine instructions per row of a table and per row and index of the table, as measured on
// the upgrade scripts: every row is copied by the compaction, and most instructions go to
// writing the entries of the indexes, which the scripts rebuild and the compaction copies.
constexpr double instructionsPerRow = 3;
constexpr double instructionsPerIndexEntry = 20;
// The instructions per byte of a database whose tables cannot be read (about 90 per row of 400
// bytes, as in the history database).
constexpr double instructionsPerByte = 0.2;
// Below this size a database's ticks are estimated from its size alone: its statements make a
// tick or two at most, far less than the fixed work of a file, and opening each of many small
// databases (the job databases) to read its tables would add much of the work of its step.
constexpr std::uintmax_t leastBytesExamined = 1024 * 1024;

struct Table {
    std::string name;
    double indexes = 0;
};

std::string sqlName(const std::string& name) {
    std::string text = "\"";
    for (const char c : name)
        text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

double number(Sqlite::Connection& database, const std::string& query) {
    auto statement = database.prepare(query, false);
    return statement->step() ? std::strtod(statement->readText().c_str(), nullptr) : 0;
}

std::vector<Table> tables(Sqlite::Connection& database) {
    std::vector<Table> found;
    auto names = database.prepare(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", false);
    while (names->step())
        found.push_back({names->readText()});
    for (Table& table : found) {
        const std::string name = sqlName(table.name);
        table.indexes = number(database, "SELECT count(*) FROM pragma_index_list(" + name + ")");
    }
    return found;
}

// The rows of a table: the range of its row ids, which is found without reading the table and
// counts the rows deleted since as well; 0 for a table without row ids.
double rows(Sqlite::Connection& database, const Table& table) {
    try {
        return number(database, "SELECT max(rowid) - min(rowid) + 1 FROM " + sqlName(table.name));
    } catch (const std::exception&) {
        return 0;
    }
}

double instructions(const std::string& path) {
    Sqlite::Connection database(path, false);
    database.setBusyHandler(Sqlite::BusyHandler());
    double total = 0;
    for (const Table& table : tables(database))
        total += rows(database, table) * (instructionsPerRow + instructionsPerIndexEntry * table.indexes);
    return total;
}

} // namespace

FileWork databaseWork(const std::string& path, double slowness) noexcept {
    FileWork work;
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    work.bytes = error ? 0 : size;
    double total = static_cast<double>(work.bytes) * instructionsPerByte;
    try {
        if (work.bytes >= leastBytesExamined)
            total = instructions(path);
    } catch (...) {
    }
    work.ticks = static_cast<std::uintmax_t>(slowness * total / instructionsPerTick);
    return work;
}

} // namespace Migration
