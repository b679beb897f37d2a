#pragma once
// The engine's file system layer for a path that the caller made to reach a file inside a folder
// it holds (Files::Folder::reachPath), which the engine must take exactly as given. On POSIX the
// engine's own layer replaces each link in a path by its target's name before it opens the file,
// which would undo what such a path is for: a layer of its own passes the path on as it is and
// leaves every other call to the engine's. On Windows the engine resolves no link by name, and
// its own layer serves.

namespace Sqlite {

// The name of the layer (VFS) that takes a path as given, registered with the engine on the
// first call; null for the engine's default layer. Never throws.
const char* pathAsGivenLayer();

} // namespace Sqlite
