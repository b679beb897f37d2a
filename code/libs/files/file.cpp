/*
 * Wraps a C stdio stream in File, which records its name and whether it may be read, written or
 * deleted when closed. Files::open prepares the target and opens the stream, File::read and
 * File::write check those permissions before handing the work to Impl::read and Impl::write, and
 * each failure carries the file name. File::open and bindStandardStream always close whatever was
 * open first. Impl::write sends console output through ConsoleText. readAll, writeAll and
 * readChunk build whole-file transfers on File.
 */
#include "libs/files/file.hpp"

#include "libs/files/consoletext.hpp"
#include "libs/files/native.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/pathencoding.hpp"
#include "libs/files/sharedopen.hpp"
#include "libs/files/streaming.hpp"
#include "libs/files/systemerrornumber.hpp"
#include "libs/files/impl.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace Files {

namespace {

// Largest count passed to a single fread or fwrite. A 100 MiB request runs as 64 MiB and then 36
// MiB.
constexpr std::size_t maximumChunk = 64 * 1024 * 1024;

// close never calls fclose on these streams. open rejects a result equal to one of them.
bool isStandardStream(std::FILE* stream)
{
    return stream == stdin || stream == stdout || stream == stderr;
}

// Clamps a byte count to unsigned int for the exception tags. With a 64-bit size_t, 5 GiB is
// reported as 4294967295.
unsigned int sizeTag(std::size_t size)
{
    return static_cast<unsigned int>(std::min<std::size_t>(size, ~0u));
}

// Writing with Overwrite makes a new file: after prepareTarget removed a stale one, the file is
// created exclusively, so that nothing put at the name meanwhile, a link least of all, is written.
std::FILE* openWithMode(const std::string& name, Flags::Enum flags)
{
    // With Append set, Overwrite does not select createNew, and the stream is opened by
    // SharedOpen::open instead.
    if (Flags::has(flags, Flags::Write | Flags::Overwrite) && !Flags::has(flags, Flags::Append))
        return SharedOpen::createNew(name, openMode(flags), flags);
    return SharedOpen::open(name, openMode(flags), flags);
}

} // namespace

File::File(const std::string& name, Flags::Enum flags)
{
    open(name, flags);
}

File::~File()
{
    close();
}

void File::open(const std::string& name, Flags::Enum flags)
{
    close();
    handle_ = Files::open(name, flags);
    name_ = name;
    // The permissions come from the flags alone. checkReading and checkWriting test these values,
    // not the stream's mode.
    readingAllowed_ = Flags::has(flags, Flags::Read);
    writingAllowed_ = Flags::has(flags, Flags::Write);
    deleteOnClose_ = Flags::has(flags, Flags::DeleteOnClose);
}

void File::bindStandardStream(std::FILE* stream, const char* name)
{
    close();
    handle_ = stream;
    name_ = name;
    // Bound standard streams are write-only and are never deleted, whatever was open before.
    readingAllowed_ = false;
    writingAllowed_ = true;
    deleteOnClose_ = false;
}

void File::openStdOut()
{
    bindStandardStream(stdout, "stdout");
}

void File::openStdErr()
{
    bindStandardStream(stderr, "stderr");
}

void File::close()
{
    if (handle_ != nullptr) {
        if (!isStandardStream(handle_))
            std::fclose(handle_);
        handle_ = nullptr;
        // The file is deleted only after its stream is closed, and only once, because the flag is
        // cleared.
        if (deleteOnClose_) {
            deleteFile(name_);
            deleteOnClose_ = false;
        }
    }
    name_.clear();
    readingAllowed_ = false;
    writingAllowed_ = false;
}

void File::checkOpened() const
{
    if (handle_ == nullptr)
        BOOST_THROW_EXCEPTION(Exceptions::FileNotOpened() << Exceptions::Filename_(name_));
}

void File::checkReading() const
{
    checkOpened();
    if (!readingAllowed_)
        BOOST_THROW_EXCEPTION(Exceptions::ReadingNotAllowed() << Exceptions::Filename_(name_));
}

void File::checkWriting() const
{
    checkOpened();
    if (!writingAllowed_)
        BOOST_THROW_EXCEPTION(Exceptions::WritingNotAllowed() << Exceptions::Filename_(name_));
}

std::size_t File::read(void* buffer, std::size_t count)
{
    try {
        checkReading();
        // Only exceptions derived from Exceptions::Exception get the name added here. The check
        // failures already carry it.
        return Impl::read(handle_, buffer, count);
    } catch (Exceptions::Exception& e) {
        e << Exceptions::Filename_(name_);
        throw;
    }
}

void File::write(const void* bytes, std::size_t count)
{
    try {
        checkWriting();
        Impl::write(handle_, bytes, count);
    } catch (Exceptions::Exception& e) {
        e << Exceptions::Filename_(name_);
        throw;
    }
}

void File::flush()
{
    checkWriting();
    // errno is cleared so that SystemErrorNumber reports fflush's own error and not an older one.
    errno = 0;
    if (std::fflush(handle_) != 0) {
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::WriteFile() << Exceptions::Filename_(name_) << error);
    }
}

void File::sync()
{
    flush();
    // sync flushes stdio's buffer first, so the bytes reach the system before syncStream asks for
    // them to reach the device.
    if (!Native::syncStream(handle_)) {
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::WriteFile() << Exceptions::Filename_(name_) << error);
    }
}

std::string openMode(Flags::Enum flags)
{
    const bool read = Flags::has(flags, Flags::Read);
    const bool write = Flags::has(flags, Flags::Write);
    std::string mode;
    if (read && write)
        mode = Flags::has(flags, Flags::Overwrite) ? "w+" : Flags::has(flags, Flags::Append) ? "a+" : "r+";
    else if (read)
        mode = "r";
    else if (write)
        mode = Flags::has(flags, Flags::Append) ? "a" : "w";
    else
        return mode;
    mode += Flags::has(flags, Flags::Text) ? "t" : "b";
    return mode;
}

std::FILE* open(const std::string& name, Flags::Enum flags)
{
    Impl::prepareTarget(name, flags);
    std::FILE* stream = openWithMode(name, flags);
    // errno is saved at once so that the later checks cannot replace it.
    int error = errno;
    if (stream != nullptr && isStandardStream(stream))
        BOOST_THROW_EXCEPTION(Exceptions::MSFopenBug() << Exceptions::Filename_(name));
    if (stream != nullptr)
        return stream;
    // A write that may create but not overwrite is retried with Overwrite when nothing regular is
    // at the name, so the file is created exclusively through createNew.
    const bool retry = Flags::has(flags, Flags::Write | Flags::Create) && !Flags::has(flags, Flags::Overwrite);
    if (retry && !boost::filesystem::is_regular_file(boost::filesystem::status(systemPath(name)))) {
        stream = openWithMode(name, flags | Flags::Overwrite);
        error = errno;
        if (stream != nullptr)
            return stream;
    }
    BOOST_THROW_EXCEPTION(Exceptions::OpenFile() << Exceptions::Filename_(name)
                                                 << ::Exceptions::SystemErrorNumber(error));
}

namespace Impl {

std::size_t read(std::FILE* stream, void* buffer, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t chunk = std::min(count - total, maximumChunk);
        errno = 0;
        const std::size_t got = std::fread(bytes + total, 1, chunk, stream);
        total += got;
        // A short chunk ends the loop. At end of file the partial total is returned, and otherwise
        // ReadFile reports the requested and received sizes.
        if (got == chunk)
            continue;
        if (std::feof(stream))
            return total;
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::ReadFile() << Exceptions::Size_(sizeTag(count))
                                                     << Exceptions::ReadSize_(sizeTag(total)) << error);
    }
    return total;
}

void write(std::FILE* stream, const void* bytes, std::size_t count)
{
    if (ConsoleText::isConsole(stream)) {
        // Console text goes out in one call as UTF-16, without the chunking below.
        if (ConsoleText::write(stream, std::string_view(static_cast<const char*>(bytes), count)))
            return;
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::WriteFile() << Exceptions::Size_(sizeTag(count)) << error);
    }
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t chunk = std::min(count - total, maximumChunk);
        errno = 0;
        const std::size_t written = std::fwrite(data + total, 1, chunk, stream);
        total += written;
        if (written == chunk)
            continue;
        const ::Exceptions::SystemErrorNumber error;
        BOOST_THROW_EXCEPTION(Exceptions::WriteFile() << Exceptions::Size_(sizeTag(count))
                                                      << Exceptions::WrittenSize_(sizeTag(total)) << error);
    }
}

} // namespace Impl

void readAll(File& file, std::string& text)
{
    Streaming::copy([&file](char* buffer, std::size_t capacity, bool& end) {
        return readChunk(file, buffer, capacity, end);
    }, Streaming::appendToString(text));
}

void writeAll(File& file, const std::string& text)
{
    // Empty text returns at once: nothing is written and nothing is flushed.
    if (text.empty())
        return;
    file.write(text.data(), text.size());
    file.flush();
}

std::size_t readChunk(File& file, char* buffer, std::size_t capacity, bool& end)
{
    const std::size_t count = file.read(buffer, capacity);
    // A short read marks the end, so readAll stops after the first chunk that does not fill the
    // buffer.
    if (count < capacity)
        end = true;
    return count;
}

} // namespace Files
