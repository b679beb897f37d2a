#include "migrator/service/replacement/record.hpp"

#include "migrator/service/replacement/companions.hpp"
#include "migrator/service/exceptions/exceptions.hpp"

#include "libs/files/durability.hpp"
#include "libs/files/file.hpp"
#include "libs/files/flags.hpp"
#include "libs/files/folder.hpp"
#include "libs/files/operations.hpp"
#include "libs/files/paths.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Migration {

namespace fs = boost::filesystem;

namespace {

// A line of its own in a fixed order: the header, the state, one line per entry, the end mark.
// An entry is its kind, its stamp ("size:modified", or "-" for none), for a replaced file the
// stamp of the file put in its place, and its path relative to the data directory with "/"
// between the components; "%" and the bytes that cannot stand on a line (every control byte)
// are written as "%" and two hexadecimal digits. The previous form (2) had no stamp of the file
// put in place; it is still read.
const char* const recordName = "migration.journal";
const char* const header = "Qelt service migration record 3";
const char* const previousHeader = "Qelt service migration record 2";
const char* const endMark = "end";
const char* const stateKey = "state ";
const char* const swapping = "swapping";
const char* const committed = "committed";
const char* const noStamp = "-";

enum class Kind { Replace, Retire, Clear, Content };
const std::pair<Kind, const char*> kindNames[] = {
    {Kind::Replace, "replace"}, {Kind::Retire, "retire"}, {Kind::Clear, "clear"}, {Kind::Content, "content"}};

using Components = std::vector<std::string>;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

[[noreturn]] void throwUnreadable(const std::string& file, const std::string& reason) {
    BOOST_THROW_EXCEPTION(Exceptions::RecordUnreadable() << Exceptions::Filename_(file) << Exceptions::Reason_(reason));
}

[[noreturn]] void throwOutside(const std::string& file, const std::string& path) {
    BOOST_THROW_EXCEPTION(Exceptions::RecordPathOutside() << Exceptions::Filename_(file) << Exceptions::Path_(path));
}

[[noreturn]] void throwRefused(const std::string& file, const std::string& path, const std::string& reason) {
    BOOST_THROW_EXCEPTION(Exceptions::RecordEntryRefused()
                          << Exceptions::Filename_(file) << Exceptions::Path_(path) << Exceptions::Reason_(reason));
}

// The components of a relative path split at the platform's separators, so that a backslash is
// a character of a name on POSIX.
Components splitComponents(const std::string& relative) {
    Components components(1);
    for (const char c : relative) {
        if (Files::isSeparator(c))
            components.emplace_back();
        else
            components.back() += c;
    }
    return components;
}

bool isPathBelow(const Components& components) {
    for (const std::string& component : components) {
        if (component.empty() || component == "." || component == "..")
            return false;
    }
    return true;
}

// A name the file system can hold here: a plain name, in which control bytes other than zero
// count as characters (the record escapes them).
bool isRecordableName(const std::string& component) {
    std::string probe = component;
    for (char& c : probe) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != 0 && (byte < 0x20 || byte == 0x7F))
            c = '_';
    }
    return component.find('\0') == std::string::npos && Files::isPlainName(probe);
}

bool allRecordableNames(const Components& components) {
    for (const std::string& component : components) {
        if (!isRecordableName(component))
            return false;
    }
    return true;
}

std::string pathBelow(const std::string& folder, const Components& components) {
    std::string path = folder;
    for (const std::string& component : components)
        path = Files::join(path, component);
    return path;
}

std::string joined(const Components& components, const std::string& separator) {
    std::string path;
    for (const std::string& component : components)
        path += (path.empty() ? "" : separator) + component;
    return path;
}

std::string encoded(const std::string& text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string line;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            line += '%';
            line += digits[byte >> 4];
            line += digits[byte & 0xF];
        } else {
            line += c;
        }
    }
    return line;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// False when an escape is broken.
bool decode(const std::string& line, std::string& text) {
    text.clear();
    for (std::string::size_type i = 0; i < line.size(); ++i) {
        if (line[i] != '%') {
            text += line[i];
            continue;
        }
        if (i + 2 >= line.size())
            return false;
        const int high = hexValue(line[i + 1]);
        const int low = hexValue(line[i + 2]);
        if (high < 0 || low < 0)
            return false;
        text += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string stampText(const std::optional<Files::Stamp>& stamp) {
    if (!stamp)
        return noStamp;
    return std::to_string(stamp->size) + ":" + std::to_string(stamp->modified);
}

bool isNumber(const std::string& text, bool mayBeNegative) {
    const std::string::size_type first = mayBeNegative && !text.empty() && text.front() == '-' ? 1 : 0;
    return text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos;
}

// False when the text is neither "-" nor a stamp.
bool parseStamp(const std::string& text, std::optional<Files::Stamp>& stamp) {
    stamp.reset();
    if (text == noStamp)
        return true;
    const std::string::size_type colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string size = text.substr(0, colon);
    const std::string modified = text.substr(colon + 1);
    if (!isNumber(size, false) || !isNumber(modified, true))
        return false;
    try {
        stamp = Files::Stamp{std::stoull(size), std::stoll(modified)};
        return true;
    } catch (const std::out_of_range&) {
        return false;
    }
}

// The components of path below the data directory, as they stand; none when path does not
// start with the data directory as a whole component.
std::optional<Components> componentsBelow(const std::string& dataDirectory, const std::string& path) {
    if (!startsWith(path, dataDirectory))
        return std::nullopt;
    std::string::size_type start = dataDirectory.size();
    if (start < path.size() && !dataDirectory.empty() && !Files::isSeparator(dataDirectory.back()) &&
        !Files::isSeparator(path[start]))
        return std::nullopt;
    while (start < path.size() && Files::isSeparator(path[start]))
        ++start;
    return splitComponents(path.substr(start));
}

// True when every folder between the data directory and the entry of the components (both
// excluded) is a plain folder or missing. plain holds the leading folders found plain for the
// entry before, which are not asked again, and then those found plain for this one.
bool throughPlainFolders(const std::string& dataDirectory, const Components& components, Components& plain) {
    std::size_t known = 0;
    while (known < plain.size() && known + 1 < components.size() && plain[known] == components[known])
        ++known;
    plain.resize(known);
    std::string folder = dataDirectory;
    for (std::size_t index = 0; index + 1 < components.size(); ++index) {
        folder = Files::join(folder, components[index]);
        if (index < known)
            continue;
        boost::system::error_code error;
        const fs::file_type type = fs::symlink_status(folder, error).type();
        if (type == fs::file_not_found)
            return true;
        if (type != fs::directory_file)
            return false;
        plain.push_back(components[index]);
    }
    return true;
}

bool throughPlainFolders(const std::string& dataDirectory, const Components& components) {
    Components plain;
    return throughPlainFolders(dataDirectory, components, plain);
}

Components relativeComponents(const std::string& dataDirectory, const std::string& path, const std::string& file) {
    const std::optional<Components> below = componentsBelow(dataDirectory, path);
    if (!below || !isPathBelow(*below))
        throwOutside(file, path);
    const Components& components = *below;
    if (!allRecordableNames(components))
        BOOST_THROW_EXCEPTION(Exceptions::RecordEntryRefused()
                              << Exceptions::Filename_(file) << Exceptions::Path_(path)
                              << Exceptions::Reason_("has a name that a migration record cannot hold")
                              << Exceptions::Advice_("Nothing was replaced"));
    return components;
}

// The entry's line; plain as throughPlainFolders takes it, so a folder of many entries in a row
// is asked once per write.
void addLine(std::string& text, const std::string& dataDirectory, Kind kind, const std::string& path,
             const std::string& stamps, const std::string& file, Components& plain) {
    const Components components = relativeComponents(dataDirectory, path, file);
    if (!throughPlainFolders(dataDirectory, components, plain))
        throwRefused(file, path, "is reached through a link, a junction or a file");
    text += std::string(kindNames[static_cast<int>(kind)].second) + " " + stamps + " " +
            encoded(joined(components, "/")) + "\n";
}

// Writes the record's lines to out a block at a time: a run of many files never holds its
// record's text whole.
void writeLines(Files::File& out, const std::string& dataDirectory, const MigrationRecord& record,
                const std::string& file) {
    constexpr std::size_t blockSize = 64 * 1024;
    std::string block = std::string(header) + "\n" + stateKey +
                        (record.state == MigrationRecord::State::Committed ? committed : swapping) + "\n";
    Components plain;
    const auto writeLine = [&](Kind kind, const std::string& path, const std::string& stamps) {
        addLine(block, dataDirectory, kind, path, stamps, file, plain);
        if (block.size() >= blockSize) {
            Files::writeAll(out, block);
            block.clear();
        }
    };
    for (const RecordedFile& entry : record.replaced)
        writeLine(Kind::Replace, entry.path, stampText(entry.stamp) + " " + stampText(entry.placed));
    for (const RecordedFile& entry : record.retired)
        writeLine(Kind::Retire, entry.path, stampText(entry.stamp));
    for (const std::string& folder : record.cleared)
        writeLine(Kind::Clear, folder, noStamp);
    for (const RecordedFile& entry : record.content)
        writeLine(Kind::Content, entry.path, stampText(entry.stamp));
    block += endMark;
    block += "\n";
    Files::writeAll(out, block);
}

std::vector<std::string> linesOf(const std::string& text, const std::string& file) {
    if (text.empty() || text.back() != '\n')
        throwUnreadable(file, "it does not end with a complete line");
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// One entry line as it was read, before it is checked against the scope.
struct Entry {
    Kind kind;
    std::optional<Files::Stamp> stamp;
    std::optional<Files::Stamp> placed;
    Components components;
    std::string shown;
};

// The next field of line from start up to a space; false when there is no space.
bool nextField(const std::string& line, std::string::size_type& start, std::string& field) {
    const std::string::size_type end = line.find(' ', start);
    if (end == std::string::npos)
        return false;
    field = line.substr(start, end - start);
    start = end + 1;
    return true;
}

std::optional<Kind> kindNamed(const std::string& text) {
    for (const auto& [kind, name] : kindNames) {
        if (text == name)
            return kind;
    }
    return std::nullopt;
}

// An entry line; a replaced file has the stamp of the file put in place unless the record has
// the previous form.
Entry parseEntry(const std::string& line, std::size_t number, bool previousForm, const std::string& file) {
    const auto notAnEntry = [&] {
        throwUnreadable(file, "line " + std::to_string(number) + " is not an entry of a record");
    };
    std::string::size_type start = 0;
    std::string kindText;
    std::string stampText;
    if (!nextField(line, start, kindText) || !nextField(line, start, stampText))
        notAnEntry();
    const std::optional<Kind> kind = kindNamed(kindText);
    Entry entry{};
    if (!kind || !parseStamp(stampText, entry.stamp))
        notAnEntry();
    entry.kind = *kind;
    std::string placedText = noStamp;
    if (entry.kind == Kind::Replace && !previousForm &&
        (!nextField(line, start, placedText) || !parseStamp(placedText, entry.placed)))
        notAnEntry();
    std::string relative;
    // Shown as written, so that a zero byte in a name cannot cut the report short.
    entry.shown = line.substr(start);
    if (!decode(entry.shown, relative))
        notAnEntry();
    entry.components = splitComponents(relative);
    if (!isPathBelow(entry.components))
        throwOutside(file, entry.shown);
    if (!allRecordableNames(entry.components))
        throwRefused(file, entry.shown, "has a name that no file of the data directory can have here");
    return entry;
}

bool isBelow(const Components& components, const std::vector<Components>& folders) {
    for (const Components& folder : folders) {
        if (components.size() > folder.size() && std::equal(folder.begin(), folder.end(), components.begin()))
            return true;
    }
    return false;
}

// Throws when the scope does not allow the entry where it stands.
void checkScope(const Entry& entry, const RecordScope& scope, const std::vector<Components>& cleared,
                const std::string& file) {
    switch (entry.kind) {
    case Kind::Replace:
        if (!scope.replaceable(entry.components))
            throwRefused(file, entry.shown, "is not a file that a migration replaces");
        return;
    case Kind::Retire:
        if (!scope.retirable(entry.components))
            throwRefused(file, entry.shown, "is not a file that a migration retires");
        return;
    case Kind::Clear:
        if (!scope.clearable(entry.components))
            throwRefused(file, entry.shown, "is not a folder that a migration empties");
        return;
    case Kind::Content:
        if (!isBelow(entry.components, cleared))
            throwRefused(file, entry.shown, "is not inside a folder that the migration empties");
        return;
    }
}

MigrationRecord parse(const std::string& dataDirectory, const std::string& text, const RecordScope& scope,
                      const std::string& file) {
    const std::vector<std::string> lines = linesOf(text, file);
    const bool previousForm = lines.front() == previousHeader;
    if (lines.front() != header && !previousForm)
        throwUnreadable(file, "its first line is not \"" + std::string(header) + "\"");
    if (lines.size() < 3 || lines.back() != endMark)
        throwUnreadable(file, "its last line is not \"" + std::string(endMark) + "\"");
    MigrationRecord record;
    if (lines[1] == std::string(stateKey) + committed)
        record.state = MigrationRecord::State::Committed;
    else if (lines[1] != std::string(stateKey) + swapping)
        throwUnreadable(file, "line 2 is not a known state");
    std::vector<Entry> entries;
    std::vector<Components> cleared;
    for (std::size_t index = 2; index + 1 < lines.size(); ++index) {
        entries.push_back(parseEntry(lines[index], index + 1, previousForm, file));
        if (entries.back().kind == Kind::Clear)
            cleared.push_back(entries.back().components);
    }
    for (const Entry& entry : entries) {
        checkScope(entry, scope, cleared, file);
        const std::string path = pathBelow(dataDirectory, entry.components);
        if (!throughPlainFolders(dataDirectory, entry.components))
            throwRefused(file, entry.shown, "is reached through a link, a junction or a file");
        switch (entry.kind) {
        case Kind::Replace:
            record.replaced.push_back({path, entry.stamp, entry.placed});
            break;
        case Kind::Retire:
            record.retired.push_back({path, entry.stamp});
            break;
        case Kind::Clear:
            record.cleared.push_back(path);
            break;
        case Kind::Content:
            record.content.push_back({path, entry.stamp});
            break;
        }
    }
    return record;
}

// Read sharing reading with others (a scanner, a backup agent), so that neither refuses the other.
std::string readText(const std::string& file) {
    Files::File in(file, Files::Flags::Read | Files::Flags::DenyWrite);
    std::string text;
    Files::readAll(in, text);
    return text;
}

// Everything below folder, each folder before its content, never following a link. What cannot
// be listed is left out, and so is never deleted; onUnlisted hears of each such folder.
void listContent(const std::string& folder, std::vector<RecordedFile>& content, const UnlistedFolder& onUnlisted) {
    boost::system::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string path = entry->path().string();
        if (isPlainFolder(path)) {
            content.push_back({path, std::nullopt});
            listContent(path, content, onUnlisted);
        } else {
            content.push_back({path, Files::stampOf(path)});
        }
    }
    if (error && onUnlisted)
        onUnlisted(folder);
}

std::vector<RecordedFile> stamped(const std::vector<std::string>& files) {
    std::vector<RecordedFile> entries;
    for (const std::string& file : files)
        entries.push_back({file, Files::stampOf(file)});
    return entries;
}

} // namespace

bool isPlainFolder(const std::string& path) {
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() == fs::directory_file;
}

std::string recordFile(const std::string& dataDirectory) {
    return Files::join(dataDirectory, recordName);
}

MigrationRecord recordOfSwap(const std::vector<std::string>& replaced, const std::vector<std::string>& retired,
                             const std::vector<std::string>& cleared, const UnlistedFolder& onUnlisted) {
    return recordOfStampedSwap(stamped(replaced), retired, cleared, onUnlisted);
}

MigrationRecord recordOfStampedSwap(std::vector<RecordedFile> replaced, const std::vector<std::string>& retired,
                                    const std::vector<std::string>& cleared, const UnlistedFolder& onUnlisted) {
    MigrationRecord record;
    record.replaced = std::move(replaced);
    record.retired = stamped(retired);
    for (const std::string& folder : cleared) {
        if (!isPlainFolder(folder))
            continue;
        record.cleared.push_back(folder);
        listContent(folder, record.content, onUnlisted);
    }
    return record;
}

namespace {

// Renames from to to inside the folder, replacing a file (never a folder) at to. Throws
// boost::filesystem::filesystem_error.
void renameInFolder(const std::string& folder, const std::string& from, const std::string& to) {
    const std::unique_ptr<Files::Folder> held = Files::Folder::open(folder);
    const boost::system::error_code error =
        held ? held->rename(from, to) : boost::system::errc::make_error_code(boost::system::errc::not_a_directory);
    if (error)
        throw fs::filesystem_error("rename", Files::join(folder, from), Files::join(folder, to), error);
}

} // namespace

void writeRecord(const std::string& dataDirectory, const MigrationRecord& record) {
    const std::string file = recordFile(dataDirectory);
    const std::string unfinished = file + newSuffix;
    try {
        Files::File out(unfinished, Files::Flags::Write | Files::Flags::Overwrite);
        writeLines(out, dataDirectory, record, file);
        out.sync();
        out.close();
        renameInFolder(dataDirectory, recordName + std::string(newSuffix), recordName);
        Files::syncDirectory(dataDirectory);
    } catch (const std::exception&) {
        Files::deleteFile(unfinished);
        throw;
    }
}

std::optional<MigrationRecord> readRecord(const std::string& dataDirectory, const RecordScope& scope) {
    const std::string file = recordFile(dataDirectory);
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (status.type() == fs::file_not_found)
        return std::nullopt;
    if (status.type() != fs::regular_file)
        throwUnreadable(file, error ? error.message() : "it is not a regular file");
    return parse(dataDirectory, readText(file), scope, file);
}

std::optional<MigrationRecord::State> recordedState(const std::string& dataDirectory) {
    try {
        const std::string text = readText(recordFile(dataDirectory));
        for (const char* const form : {header, previousHeader}) {
            if (startsWith(text, std::string(form) + "\n" + stateKey + committed + "\n"))
                return MigrationRecord::State::Committed;
            if (startsWith(text, std::string(form) + "\n" + stateKey + swapping + "\n"))
                return MigrationRecord::State::Swapping;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void discardUnfinishedRecord(const std::string& dataDirectory) {
    const std::string unfinished = recordFile(dataDirectory) + newSuffix;
    boost::system::error_code error;
    if (fs::symlink_status(unfinished, error).type() == fs::regular_file)
        Files::deleteFile(unfinished);
}

bool removeRecord(const std::string& dataDirectory) {
    const std::string file = recordFile(dataDirectory);
    bool removed = Files::deleteFile(file + newSuffix);
    removed = Files::deleteFile(file) && removed;
    return syncFolders({dataDirectory}) && removed;
}

bool reachedThroughFolders(const std::string& dataDirectory, const std::string& path) {
    const std::optional<Components> components = componentsBelow(dataDirectory, path);
    return components && throughPlainFolders(dataDirectory, *components);
}

bool syncFolders(const std::vector<std::string>& folders,
                 const std::function<void(const std::string& folder, const std::string& reason)>& onFailure) {
    return Files::flushToDisk({}, {folders.begin(), folders.end()}, onFailure);
}

} // namespace Migration
