// The POSIX directory lock: flock on a read-only descriptor of the directory.

#include "migrator/service/replacement/directorylock.hpp"

#include "libs/exceptions/errnodescription.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Migration::DirectoryLock {

namespace {

Attempt unavailable(const std::string& what, int error) {
    return {Outcome::Unavailable, noHandle, what + ": " + Exceptions::errnoDescription(error)};
}

} // namespace

Attempt tryLock(const std::string& directory) {
    // O_DIRECTORY makes the open fail on a path that is not a directory. O_CLOEXEC keeps the
    // locked descriptor out of programs this process executes.
    const int handle = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno == ENOENT ? Attempt{Outcome::Missing} : unavailable("the directory cannot be opened", errno);
    int result;
    // LOCK_NB makes flock fail with EWOULDBLOCK instead of waiting; a call cut short by a signal
    // (EINTR) is simply tried again.
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is saved first, since close may change it.
        const int error = errno;
        ::close(handle);
        if (error == EWOULDBLOCK)
            return {Outcome::HeldElsewhere};
        return unavailable("its file system refuses the lock", error);
    }
    // The descriptor is the handle; closing it in release ends the lock.
    return {Outcome::Locked, handle};
}

void release(Handle handle) {
    ::close(static_cast<int>(handle));
}

} // namespace Migration::DirectoryLock
