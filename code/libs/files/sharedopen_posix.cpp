// The POSIX stream open: fopen, or open(2) with O_EXCL and fdopen; share modes do not exist.

#include "libs/files/sharedopen.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Files::SharedOpen {

std::FILE* open(const std::string& name, const std::string& mode, Flags::Enum)
{
    errno = 0;
    return std::fopen(name.c_str(), mode.c_str());
}

std::FILE* createNew(const std::string& name, const std::string& mode, Flags::Enum)
{
    const int access = mode.find('+') == std::string::npos ? O_WRONLY : O_RDWR;
    errno = 0;
    const int descriptor = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(descriptor, mode.c_str());
    if (stream == nullptr) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return stream;
}

} // namespace Files::SharedOpen
