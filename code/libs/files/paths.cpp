/*
 * Path helpers built on Boost.Filesystem: joining, splitting and completing names, checking single
 * components, and asking what a path is. isFile and isDirectory go through hasStatus, which calls
 * typeOf. typeOf turns a failed status query into an OpenFile exception, and hasStatus catches it,
 * stores it in the caller's pointer and returns false.
 */
#include "libs/files/paths.hpp"

#include "libs/files/exceptions.hpp"
#include "libs/files/pathencoding.hpp"
#include "libs/files/systemerrornumber.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

namespace Files {

namespace fs = boost::filesystem;

namespace {

// The type of what the path names (following links); a missing path is file_not_found. A path
// that cannot be examined (a link loop, a denied search permission) cannot be opened either:
// OpenFile with Filename_ and the error number, which names the reason.
fs::file_type typeOf(const std::string& name)
{
    boost::system::error_code failure;
    // The error_code overload reports failure in the returned type instead of throwing. A missing
    // path comes back as file_not_found, not status_error, so only a path that cannot be examined
    // reaches the throw.
    const fs::file_type type = fs::status(systemPath(name), failure).type();
    if (type == fs::status_error)
        BOOST_THROW_EXCEPTION(Exceptions::OpenFile() << Exceptions::Filename_(name)
                                                     << ::Exceptions::SystemErrorNumber(
                                                            failure.default_error_condition().value()));
    return type;
}

bool hasStatus(const std::string& name, fs::file_type wanted, boost::exception_ptr* error)
{
    try {
        return typeOf(name) == wanted;
    } catch (const std::exception&) {
        // current_exception captures the OpenFile from typeOf with its Filename_ and error number
        // tags; with a null pointer the error is dropped and only false remains.
        if (error != nullptr)
            *error = boost::current_exception();
        return false;
    }
}

} // namespace

std::string join(const std::string& a, const std::string& b)
{
    return (fs::path(a) / b).string();
}

std::string join(const std::string& a, const std::string& b, const std::string& c)
{
    return (fs::path(a) / b / c).string();
}

std::string parentPath(const std::string& name)
{
    return fs::path(name).parent_path().string();
}

std::string_view folderOf(std::string_view path)
{
    // Only the length of the parent is used, taken as a prefix of path, so the result views the
    // caller's own characters and is valid only while they live. For example, "a/b/c" gives the
    // parent "a/b", length 3, and the view "a/b"; "c" gives length 0 and ".".
    const std::size_t length = parentPath(std::string(path)).size();
    return length == 0 ? std::string_view(".") : path.substr(0, length);
}

std::string filename(const std::string& name)
{
    return fs::path(name).filename().string();
}

std::string systemComplete(const std::string& name)
{
    return fs::system_complete(name).string();
}

bool isAbsolute(const std::string& name)
{
    return fs::path(name).is_absolute();
}

bool isSeparator(char c)
{
    // On POSIX preferred_separator is '/' itself, so only '/' counts there.
    return c == '/' || c == fs::path::preferred_separator;
}

bool isPlainName(const std::string& component)
{
    const bool windowsNames = fs::path::preferred_separator == '\\';
    if (component.empty() || component == "." || component == "..")
        return false;
    for (const char c : component) {
        // The cast keeps bytes of 0x80 and above, as in UTF-8 sequences, from turning negative and
        // failing the control-character test, so such names pass.
        const auto byte = static_cast<unsigned char>(c);
        if (isSeparator(c) || byte < 0x20 || byte == 0x7F)
            return false;
        if (windowsNames && std::string("<>:\"|?*").find(c) != std::string::npos)
            return false;
    }
    return true;
}

bool isFile(const std::string& name, boost::exception_ptr* error)
{
    return hasStatus(name, fs::regular_file, error);
}

bool isDirectory(const std::string& name, boost::exception_ptr* error)
{
    return hasStatus(name, fs::directory_file, error);
}

} // namespace Files
