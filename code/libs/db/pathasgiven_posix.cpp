// POSIX: a copy of the engine's default layer whose full path of an absolute name is the name
// itself. The engine keeps a pointer to every layer registered for the life of the process, so
// the copy is one static object, registered once.

#include "libs/db/pathasgiven.hpp"

#include "libs/db/engine.hpp"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace Sqlite {

namespace {

const char* const layerName = "qelt-path-as-given";

sqlite3_vfs* engineLayer = nullptr;
sqlite3_vfs asGivenLayer{};

int fullPathAsGiven(sqlite3_vfs* /*layer*/, const char* name, int size, char* fullPath)
{
    if (name[0] != '/')
        return engineLayer->xFullPathname(engineLayer, name, size, fullPath);
    const std::size_t length = std::strlen(name);
    if (size <= 0 || length >= static_cast<std::size_t>(size))
        return SQLITE_CANTOPEN;
    std::memcpy(fullPath, name, length + 1);
    return SQLITE_OK;
}

} // namespace

const char* pathAsGivenLayer()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        prepareEngine();
        engineLayer = sqlite3_vfs_find(nullptr);
        if (engineLayer == nullptr)
            return;
        asGivenLayer = *engineLayer;
        asGivenLayer.pNext = nullptr;
        asGivenLayer.zName = layerName;
        asGivenLayer.xFullPathname = &fullPathAsGiven;
        sqlite3_vfs_register(&asGivenLayer, 0);
    });
    // Named even when it could not be registered: the open then fails rather than resolve links.
    return layerName;
}

} // namespace Sqlite
