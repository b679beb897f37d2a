#pragma once
// The all-or-nothing replacement at the end of a migration: every migrated F.new takes the place
// of F, the old F is kept as F.bak until the migration reports success, and the first failure
// undoes every swap made. Before the first rename the migration record (record.hpp) names the
// files of the run, and it is marked committed once every new file is in place and on disk, so
// that a killed run can be undone or finished from the record alone (recovery.hpp). After
// success the backups, the retired files and what the cleared folders held are deleted, and the
// record removed last (finish.hpp).

#include "migrator/service/replacement/record.hpp"
#include "migrator/service/replacement/reporter.hpp"

#include <set>
#include <string>
#include <vector>

namespace Migration {

// The folders that are plain folders (isPlainFolder of record.hpp); one that is a link or a file
// is reported as a warning and left out, one that does not exist is left out silently.
std::vector<std::string> plainFolders(Reporter& reporter, const std::set<std::string>& folders);

// How a swap ended.
enum class SwapOutcome {
    // Every F.new is in place and the record (if any) says committed.
    Replaced,
    // Nothing is replaced any more: every F is as before the swap.
    Undone,
    // The undo itself failed: some F is still the new version. The record is kept saying
    // Swapping, so that the next run finishes the undo.
    HalfUndone,
};

// Swaps each file of record.replaced, in its order, for its F.new, each rename made in the folder
// of the file as held from recordDirectory down (Files::FolderTree), never through a link put in
// a folder's place meanwhile: flushes every F.new, then
// gives it the owner (POSIX; a run that may not change owners gets a warning and goes on) and
// the attributes of F, stamps it as the file put in place, writes the record in recordDirectory
// (none when empty), renames every F to F.bak, flushes those renames, renames every F.new to F,
// flushes the changed folders and writes the record again as Committed (each flush one per file
// system where it offers that, Files::flushToDisk). Each F.bak made is added to backups. An interrupt that came
// before the record is written throws Exceptions::Interrupted with nothing renamed; from then on
// interrupts are held until the outcome is known. On any failure after the first rename, the
// commit's own write and sync included, every rename made is undone from what the run holds
// in memory (latest first; a failed commit first writes the record as Swapping again), and the
// record is removed once the undo is on disk. Each failure is reported. Files to retire and
// folders to clear are only named in the record, never touched here.
SwapOutcome swapFiles(Reporter& reporter, MigrationRecord& record, const std::string& recordDirectory,
                      std::set<std::string>& backups);

} // namespace Migration
