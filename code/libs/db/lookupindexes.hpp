#pragma once
// Temporary indexes that keep statements run once per row linear in the data whatever indexes a
// database has: a trigger body such as "DELETE FROM t WHERE c = old.id" scans all of t for every
// row deleted unless t has an index on c (shortcuts.hpp says where one is made). The indexes are made on a working copy before the work
// and dropped after it, before the copy is compacted, so they leave no trace in the result.

#include "libs/db/sqlitedb.hpp"

#include <string>
#include <vector>

namespace Sqlite {

class LookupIndexes {
public:
    // Works on the open connection, which must outlive this object.
    explicit LookupIndexes(Connection& database);
    LookupIndexes(const LookupIndexes&) = delete;
    LookupIndexes& operator=(const LookupIndexes&) = delete;

    // Makes finding the rows of table by an equal value of column cost log n: creates an index
    // on table(column) unless the column is the rowid or the first column of a full index. Best
    // effort: a missing table or column, a view, a virtual table, the engine's own sqlite_ tables
    // and a table the engine refuses to index are left as they are (the statement that looks
    // them up then runs as written). Throws only when the schema cannot be read.
    void cover(const std::string& table, const std::string& column);

    // Drops every index made here (one already dropped with its table is skipped).
    void drop();

    // The names of the indexes made here, in order.
    const std::vector<std::string>& created() const { return created_; }

private:
    bool needsIndex(const std::string& table, const std::string& column);
    std::string unusedName();

    Connection& database_;
    std::vector<std::string> created_;
};

} // namespace Sqlite
