#pragma once
// The checks that can refuse a migration to version 13 for what the data directory holds, all
// run before the first step writes anything, so that a refusal comes in seconds and not after
// the long steps. The lock and the data version are checked before them by the migrate command.

#include "libs/files/freespace.hpp"

#include <string>
#include <vector>

namespace Migration {

// Refuses, with Exceptions::UnfinishedDatabaseChanges naming the database and the companion, a
// database with unfinished changes: a hot "-journal" (one whose header is not zeroed) or a
// "-wal" holding frames. An empty or zeroed journal, as the engine leaves one after a clean
// close, is accepted; a journal that cannot be read is refused with the file layer's failure.
void refuseUnfinishedChanges(const std::string& database);

// The folders a run writes in, each once: the data directory (the migration record), conf (the
// new configuration and rule files), the folder of each database the steps copy, and those it
// deletes or empties when they exist: institution and study/session.
std::vector<std::string> foldersWritten(const std::string& dataDirectory);
// The same with the databases the steps copy as databasesToCopy found them.
std::vector<std::string> foldersWritten(const std::string& dataDirectory, const std::vector<std::string>& databases);

// Refuses, with Exceptions::FolderNotWritable naming the first of them, a run that may not create
// or delete files in one of foldersWritten.
void refuseUnwritableFolders(const std::string& dataDirectory);

// Every refusal a run can meet in the data directory, in this order: a linked folder the run
// writes in (refuseLinkedFolders), the unfinished changes of
// each database the steps copy (in the order they copy them), the folders it may not write in,
// then the room for the copies (checkRoomForCopies with the query). Throws the first
// refusal; writes nothing. The one place for every check of what the data directory holds.
void checkBeforeFirstStep(const std::string& dataDirectory, const Files::FreeSpaceQuery& query = Files::freeSpace);

} // namespace Migration
