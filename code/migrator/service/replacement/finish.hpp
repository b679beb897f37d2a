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
// order with the report "Deleting file '...'.". A file the record names is deleted only while it
// has the stamp recorded; one that changed is kept with a warning, and so is one reached from
// dataDirectory through a link. Each file that cannot be deleted gives the warning "Failed to
// delete file '...'.". Finally the changed folders are synced and the record of dataDirectory
// (none when it is empty) removed: leftovers are the administrator's, never a later run's to
// delete. Never throws.
void finishMigration(Reporter& reporter, const MigrationRecord& record, const std::set<std::string>& files,
                     const std::string& dataDirectory);

} // namespace Migration
