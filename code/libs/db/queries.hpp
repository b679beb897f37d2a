#pragma once
// Small reads of a database's schema and rows through the object layer, shared by the helpers
// that decide what may be done ahead of a script on a working copy.

#include "libs/db/sqlitedb.hpp"

#include <string>
#include <vector>

namespace Sqlite {

// Every row of the query with the parameters bound in order, the first columns of each as text.
std::vector<std::vector<std::string>> rows(Connection& database, const std::string& sql,
                                           const std::vector<std::string>& parameters, int columns);

// The name in double quotes, inner quotes doubled: safe to put into SQL.
std::string quotedName(const std::string& name);

} // namespace Sqlite
