#pragma once
// The all-or-nothing replacement at the end of a migration: every migrated F.new takes the place
// of F, the old F is kept as F.bak until the migration reports success, and the first failure
// undoes every swap made. Before the first rename the migration record (record.hpp) names the
// files of the run, and it is marked committed once every new file is in place and on disk, so
// that a killed run can be undone or finished from the record alone (recovery.hpp). After
// success the backups, the retired files and what the cleared folders held are deleted, and the
// record removed last.

#include "migrator/service/replacement/record.hpp"
#include "migrator/service/replacement/reporter.hpp"

#include <set>
#include <string>
#include <vector>

namespace Migration {

// One rename that creates the destination's folder when missing and replaces an existing
// destination file; a failure is reported as the error "Renaming the file '...' to '...' failed.
// Details: ..." and gives false. Never throws.
bool renameFile(Reporter& reporter, const std::string& from, const std::string& to);

// The folders that are plain folders; one that is a link or a file is reported as a warning and
// left out, one that does not exist is left out silently.
std::vector<std::string> plainFolders(Reporter& reporter, const std::set<std::string>& folders);

// Swaps each file of record.replaced, in its order, for its F.new: gives every F.new the
// attributes of F, flushes them all, writes the record in recordDirectory (none when empty),
// renames every F to F.bak, flushes those renames, renames every F.new to F, flushes the changed
// folders and writes the record again as Committed. Each F.bak made is added to backups. On the
// first failure every rename made is undone (latest first), the record is removed when the undo
// was complete, and false is returned; each failure is reported. Files to retire and folders to
// clear are only named in the record, never touched here.
bool swapFiles(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory,
               std::set<std::string>& backups);

} // namespace Migration
