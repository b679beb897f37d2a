// Windows: the engine's layer turns a name into a full path without resolving links
// (GetFullPathNameW works on the text alone), and the held folder handles keep the path's folders
// in place.

#include "libs/db/pathasgiven.hpp"

namespace Sqlite {

const char* pathAsGivenLayer()
{
    return nullptr;
}

} // namespace Sqlite
