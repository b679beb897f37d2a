// POSIX: lstat, with the modification time to the nanosecond.

#include "libs/files/stamp.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace Files {

Examined examine(const std::string& name)
{
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0)
        return {std::nullopt, errno == ENOENT || errno == ENOTDIR};
    // A directory gives no stamp and missing false.
    if (S_ISDIR(status.st_mode))
        return {};
    constexpr std::int64_t nanosecondsPerSecond = 1000000000;
    // Example: tv_sec 2 and tv_nsec 5 give 2000000005.
    return {Stamp{static_cast<std::uint64_t>(status.st_size),
                  static_cast<std::int64_t>(status.st_mtim.tv_sec) * nanosecondsPerSecond + status.st_mtim.tv_nsec}};
}

std::optional<Stamp> stampOf(const std::string& name)
{
    return examine(name).stamp;
}

} // namespace Files
