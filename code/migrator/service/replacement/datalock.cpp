/*
 * Turns one DirectoryLock::tryLock attempt into a held lock or an exception. Only Locked and
 * Missing return. Missing leaves handle_ at noHandle, so held() is false and the destructor
 * releases nothing.
 */
#include "migrator/service/replacement/datalock.hpp"

#include "migrator/service/exceptions/exceptions.hpp"

namespace Migration {

DataLock::DataLock(const std::string& directory) {
    const DirectoryLock::Attempt attempt = DirectoryLock::tryLock(directory);
    if (attempt.outcome == DirectoryLock::Outcome::HeldElsewhere)
        BOOST_THROW_EXCEPTION(Exceptions::DirectoryLocked() << Exceptions::Directory_(directory));
    if (attempt.outcome == DirectoryLock::Outcome::Unavailable)
        BOOST_THROW_EXCEPTION(Exceptions::DirectoryUnlockable()
                              << Exceptions::Directory_(directory) << Exceptions::Reason_(attempt.reason));
    handle_ = attempt.handle;
}

DataLock::~DataLock() {
    if (held())
        DirectoryLock::release(handle_);
}

} // namespace Migration
