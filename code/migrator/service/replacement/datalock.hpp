#pragma once
// The guarantee that only one migration works on a data directory at a time: an exclusive lock
// of the directory that other processes see (directorylock.hpp), ended with the process.

#include "migrator/service/replacement/directorylock.hpp"

#include <string>

namespace Migration {

class DataLock {
public:
    // Locks the directory without waiting. Throws Exceptions::DirectoryLocked naming the
    // directory when another process holds its lock, Exceptions::DirectoryUnlockable naming the
    // reason when the lock cannot be taken otherwise: a run never goes on unlocked. A directory
    // that does not exist is not locked (held() is false): there is nothing a run can change,
    // and the caller's checks report it.
    explicit DataLock(const std::string& directory);
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;
    // Releases the lock; never throws.
    ~DataLock();

    // True when the directory is locked by this object.
    bool held() const { return handle_ != DirectoryLock::noHandle; }

private:
    DirectoryLock::Handle handle_ = DirectoryLock::noHandle;
};

} // namespace Migration
