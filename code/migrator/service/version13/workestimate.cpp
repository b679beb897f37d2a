#include "migrator/service/version13/workestimate.hpp"

#include "libs/db/sqlitedb.hpp"

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <vector>

namespace Migration {

namespace {

// The engine instructions per row and table pass, per column of the row and per database page,
// as measured on the upgrade scripts: a row is read, copied, indexed, compacted and analysed a
// few times, each time with every column, and every page is read and written by the compaction.
constexpr double instructionsPerRow = 60;
constexpr double instructionsPerColumn = 25;
constexpr double instructionsPerPage = 400;
// The instructions per byte of a database whose tables cannot be read.
constexpr double instructionsPerByte = 0.4;

struct Table {
    std::string name;
    double columns = 0;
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
        table.columns = number(database, "SELECT count(*) FROM pragma_table_info(" + name + ")");
        table.indexes = number(database, "SELECT count(*) FROM pragma_index_list(" + name + ")");
    }
    return found;
}

// The rows of a table: its largest row id, which is found without reading the table and counts
// the rows deleted since as well; 0 for a table without row ids.
double rows(Sqlite::Connection& database, const Table& table) {
    try {
        return number(database, "SELECT max(rowid) FROM " + sqlName(table.name));
    } catch (const std::exception&) {
        return 0;
    }
}

double instructions(const std::string& path) {
    Sqlite::Connection database(path, false);
    database.setBusyHandler(Sqlite::BusyHandler());
    double total = number(database, "PRAGMA page_count") * instructionsPerPage;
    for (const Table& table : tables(database))
        total += rows(database, table) * (instructionsPerRow + instructionsPerColumn * table.columns) *
                 (1 + table.indexes);
    return total;
}

} // namespace

FileWork databaseWork(const std::string& path) noexcept {
    FileWork work;
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    work.bytes = error ? 0 : size;
    double total = static_cast<double>(work.bytes) * instructionsPerByte;
    try {
        total = instructions(path);
    } catch (...) {
    }
    work.ticks = static_cast<std::uintmax_t>(total / instructionsPerTick);
    return work;
}

} // namespace Migration
