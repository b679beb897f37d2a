#pragma once
// Where the engine puts its temporary databases (VACUUM's copy, temporary tables and sorts): the
// folder it picks by its own rules, which differ per platform.

#include <string>

namespace Sqlite {

// The folder in which the engine creates its temporary files; "." when none of its candidates
// qualifies, as the engine then uses the current folder. Never throws.
std::string temporaryFolder();

} // namespace Sqlite
