// Wrappers of rename(2), renameat(2), fsync(2) and syncfs(2) that take the place of the C
// library's in the programs that link them and pass every call on to it unless a failure is armed.

#include "support/faultinjection.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using TestSupport::SystemCallFaults::Fsync;

std::string failingRenameFrom;
std::string failingRenameTo;
Fsync failingFsync = Fsync::None;
int passingFsyncs = 0;
// Armed as failingFsync once a rename from this path succeeds.
Fsync fsyncAfterRename = Fsync::None;
std::string fsyncFailingAfterRenameOf;

bool isFolder(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether an armed failure takes this flush, one of a folder's entries when folder is true.
bool flushFails(bool folder) {
    return (failingFsync == Fsync::Everything || (failingFsync == Fsync::Folders && folder)) && passingFsyncs-- <= 0;
}

} // namespace

namespace TestSupport::SystemCallFaults {

void failRename(const std::string& from, const std::string& to) {
    failingRenameFrom = from;
    failingRenameTo = to;
}

void failFsync(Fsync which, int passing) {
    failingFsync = which;
    passingFsyncs = passing;
}

void failFsyncAfterRename(Fsync which, const std::string& renamedFrom) {
    fsyncAfterRename = which;
    fsyncFailingAfterRenameOf = renamedFrom;
}

void reset() {
    failingRenameFrom.clear();
    failingRenameTo.clear();
    failingFsync = Fsync::None;
    passingFsyncs = 0;
    fsyncAfterRename = Fsync::None;
    fsyncFailingAfterRenameOf.clear();
}

} // namespace TestSupport::SystemCallFaults

namespace {

// The rename of from to to by realRename, failing as the faults ask.
template <class Rename>
int faultedRename(const std::string& from, const std::string& to, Rename realRename) {
    if (!failingRenameFrom.empty() && failingRenameFrom == from && (failingRenameTo.empty() || failingRenameTo == to)) {
        errno = EIO;
        return -1;
    }
    const int result = realRename();
    if (result == 0 && !fsyncFailingAfterRenameOf.empty() && fsyncFailingAfterRenameOf == from) {
        failingFsync = fsyncAfterRename;
        passingFsyncs = 0;
    }
    return result;
}

// The path of name relative to the folder descriptor.
std::string pathAt(int folder, const char* name) {
    if (folder == AT_FDCWD || name[0] == '/')
        return name;
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    if (::readlink(link.c_str(), target, sizeof(target) - 1) < 0)
        return name;
    return std::string(target) + "/" + name;
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    using RenameFunction = int (*)(const char*, const char*);
    static const auto realRename = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "rename"));
    return faultedRename(from, to, [&] { return realRename(from, to); });
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    using RenameFunction = int (*)(int, const char*, int, const char*);
    static const auto realRename = reinterpret_cast<RenameFunction>(dlsym(RTLD_NEXT, "renameat"));
    return faultedRename(pathAt(fromFolder, from), pathAt(toFolder, to),
                         [&] { return realRename(fromFolder, from, toFolder, to); });
}

extern "C" int fsync(int fd) {
    using FsyncFunction = int (*)(int);
    static const auto realFsync = reinterpret_cast<FsyncFunction>(dlsym(RTLD_NEXT, "fsync"));
    if (flushFails(isFolder(fd))) {
        errno = EIO;
        return -1;
    }
    return realFsync(fd);
}

extern "C" int syncfs(int fd) {
    using SyncfsFunction = int (*)(int);
    static const auto realSyncfs = reinterpret_cast<SyncfsFunction>(dlsym(RTLD_NEXT, "syncfs"));
    if (flushFails(true)) {
        errno = EIO;
        return -1;
    }
    return realSyncfs(fd);
}
