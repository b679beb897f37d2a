// The Windows stream open: _wfsopen with the share flag of the flags' share field, or CreateFileW
// with CREATE_NEW and the stream made on its handle.

#include "libs/files/sharedopen.hpp"

#include "libs/files/lasterror.hpp"
#include "libs/files/pathencoding.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <share.h>

#include <cerrno>

namespace Files::SharedOpen {

namespace {

// _SH_DENYRW, _SH_DENYWR, _SH_DENYRD and _SH_DENYNO for the share field values 0 to 3.
int shareFlag(Flags::Enum flags)
{
    switch (flags & Flags::ShareMask) {
    case Flags::DenyWrite: return _SH_DENYWR;
    case Flags::DenyRead: return _SH_DENYRD;
    case Flags::DenyNone: return _SH_DENYNO;
    default: return _SH_DENYRW;
    }
}

// The runtime's text mode ends a stream that it reads at the first Ctrl-Z byte (0x1A), so that
// everything after such a byte in a configuration file would be silently lost. A text file
// that is only read is read in binary mode instead; its readers take CR LF line ends as they
// do on POSIX. Writing keeps text mode and its CR LF line ends.
std::string streamMode(const std::string& mode)
{
    return mode == "rt" ? "rb" : mode;
}

// FILE_SHARE_READ and FILE_SHARE_WRITE as the share field allows them to others.
DWORD shareMode(Flags::Enum flags)
{
    switch (flags & Flags::ShareMask) {
    case Flags::DenyWrite: return FILE_SHARE_READ;
    case Flags::DenyRead: return FILE_SHARE_WRITE;
    case Flags::DenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default: return 0;
    }
}

} // namespace

std::FILE* open(const std::string& name, const std::string& mode, Flags::Enum flags)
{
    const boost::filesystem::path wideName = systemPath(name);
    if (wideName.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string narrowMode = streamMode(mode);
    const std::wstring wideMode(narrowMode.begin(), narrowMode.end());
    errno = 0;
    return _wfsopen(wideName.c_str(), wideMode.c_str(), shareFlag(flags));
}

// CREATE_NEW fails with ERROR_FILE_EXISTS when anything has the name, and with
// FILE_FLAG_OPEN_REPARSE_POINT no reparse point there is followed; _open_osfhandle and _fdopen
// give the handle to the runtime, which closes it with the stream.
std::FILE* createNew(const std::string& name, const std::string& mode, Flags::Enum flags)
{
    const std::wstring wideName = systemPath(name).wstring();
    if (wideName.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    const bool update = mode.find('+') != std::string::npos;
    const HANDLE handle = CreateFileW(wideName.c_str(), update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                                      shareMode(flags), nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = lastErrorNumber();
        return nullptr;
    }
    const int text = mode.find('t') != std::string::npos ? _O_TEXT : _O_BINARY;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), text | (update ? _O_RDWR : _O_WRONLY));
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    errno = 0;
    std::FILE* stream = _fdopen(descriptor, mode.c_str());
    if (stream == nullptr)
        _close(descriptor);
    return stream;
}

} // namespace Files::SharedOpen
