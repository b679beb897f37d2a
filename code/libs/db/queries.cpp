/*
 * Runs a query with bound parameters into rows of text, and quotes identifiers for SQL that is
 * built as a string.
 */
#include "libs/db/queries.hpp"

namespace Sqlite {

std::vector<std::vector<std::string>> rows(Connection& database, const std::string& sql,
                                           const std::vector<std::string>& parameters, int columns)
{
    auto statement = database.prepare(sql, true);
    for (const std::string& parameter : parameters)
        bindNext(*statement, parameter);
    std::vector<std::vector<std::string>> result;
    while (statement->step()) {
        result.emplace_back();
        for (int column = 0; column < columns; ++column)
            result.back().push_back(statement->readText());
    }
    return result;
}

std::string quotedName(const std::string& name)
{
    std::string quoted = "\"";
    // Every inner quote is doubled, so a"b becomes "a""b" and the name cannot close the quoted
    // identifier early.
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace Sqlite
