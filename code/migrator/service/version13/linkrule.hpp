#pragma once
// The one rule for links on the folders the version-13 migration writes into: a link or
// junction at "conf", "institution", "message", "record", "study" or a job folder refuses the
// run before any step. Migrating through it would make the record name paths that a later run
// must refuse, and the deletions after success would leave what lies behind it; the
// administrator, not the migrator, decides where such data belongs. The session folder, which
// the run only empties, is left alone when it is a link (see Framework::replaceFiles).

#include <string>

namespace Migration {

// Throws Exceptions::FolderIsLink naming the first such folder of the data directory. Never
// changes anything.
void refuseLinkedFolders(const std::string& dataDirectory);

} // namespace Migration
