#pragma once
// What follows a successful migration, or the recovery of a committed one: the run's backups,
// retired files and what the cleared folders held are deleted, each only while it is still the
// file the record names, and the record is removed last.

#include "migrator/service/replacement/record.hpp"
#include "migrator/service/replacement/reporter.hpp"

#include <set>
#include <string>

namespace Migration {

// What follows a successful swap, for the files given and what the record names: empties the
// record's folders of what they held when it was written, then deletes each file in ascending
// order with the report "Deleting file '...'.". Every deletion acts relative to a folder handle
// opened from dataDirectory down without following a link or junction (without dataDirectory,
// the folder's path), so a folder replaced by a link at any moment is left alone with all it
// holds, as is a file no longer reached without one. A file the record names is deleted only
// while it has the stamp recorded; one that changed is kept with a warning. Each file that
// cannot be deleted gives the warning "Failed to delete file '...'.". Finally the folders that
// lost an entry are put on disk (Files::flushToDisk: once per file system where it offers a whole
// flush, else each folder once) and the record of dataDirectory (none when it is empty) removed:
// leftovers are the administrator's, never a later run's to delete. Never throws.
void finishMigration(Reporter& reporter, const MigrationRecord& record, const std::set<std::string>& files,
                     const std::string& dataDirectory);

} // namespace Migration
