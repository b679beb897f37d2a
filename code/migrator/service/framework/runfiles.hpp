#pragma once
// The files a migration works with: those its steps read, with the stamp each had when it was
// first read, and those it replaces. A data directory of tens of thousands of study folders gives
// an entry per job database, so each path is held once, in large blocks shared with the other
// paths (never scattered among the engine's short-lived memory), and an entry takes little more
// than its path.

#include "libs/files/stamp.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Migration {

class RunFiles {
public:
    // The names held with a file read: the file itself, then a database's journal and write-ahead
    // log, which are read whenever the database is.
    static constexpr std::array<std::string_view, 3> readSuffixes{"", "-journal", "-wal"};

    RunFiles();
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // Enters path among the files to replace; a second entry changes nothing.
    void addToReplace(std::string_view path);
    // True when path is among the files to replace.
    bool isToReplace(std::string_view path) const;
    // How many files are to be replaced.
    std::size_t toReplaceCount() const { return toReplace_; }
    // The files to replace in ascending order; each view lasts as long as the register.
    std::vector<std::string_view> toReplace() const;

    // True when name was stamped as read.
    bool wasRead(std::string_view name) const;
    // Stamps name as read (none: it was missing); a name stamped before keeps its first stamp.
    void addRead(std::string_view name, const std::optional<Files::Stamp>& stamp);
    // The stamp name had when it was first read; an empty outer optional when it was not read.
    std::optional<std::optional<Files::Stamp>> readStamp(std::string_view name) const;
    // Calls visit with each name read and its first stamp, a file before its journal and log.
    void forEachRead(const std::function<void(const std::string& name, const std::optional<Files::Stamp>& stamp)>&
                         visit) const;
    // Forgets every stamp read; the files to replace stay.
    void forgetReads();

private:
    struct Entry {
        const char* path;
        std::uint32_t length;
        // Bit i: the name with readSuffixes[i] was read; in present, it existed then.
        std::uint8_t read;
        std::uint8_t present;
        bool toReplace;
        // The file's own stamp; a journal's or a log's, rare, is held in companionStamps_.
        Files::Stamp stamp;

        std::string_view view() const { return {path, length}; }
    };

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The index of path's entry; none when it has none.
    std::size_t find(std::string_view path) const;
    // The index of path's entry, made when it has none.
    std::size_t findOrAdd(std::string_view path);
    // A copy of path in the blocks of paths.
    const char* keep(std::string_view path);
    Entry& entryAt(std::size_t index) const;
    // The stamp read of the entry's name with readSuffixes[suffix], which was read.
    std::optional<Files::Stamp> stampRead(std::size_t index, std::size_t suffix) const;
    // The slot where path's entry is or would go.
    std::size_t slotOf(std::string_view path, const std::vector<std::uint32_t>& slots) const;
    void growIndex();

    std::vector<std::unique_ptr<char[]>> pathBlocks_;
    std::size_t pathBlockUsed_ = 0;
    std::size_t pathBlockSize_ = 0;
    std::vector<std::unique_ptr<Entry[]>> entryBlocks_;
    std::size_t entries_ = 0;
    std::size_t toReplace_ = 0;
    // Open addressing over the entries: a slot holds an entry's index + 1, or 0 when free; never
    // more than half of the slots are taken.
    std::vector<std::uint32_t> slots_;
    std::map<std::pair<std::size_t, std::size_t>, Files::Stamp> companionStamps_;
};

} // namespace Migration
