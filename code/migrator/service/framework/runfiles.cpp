/*
 * Keeps the entries and their paths in fixed blocks that never move, so a kept path pointer or an
 * entry reference stays valid as the register grows, and finds a path's entry through an
 * open-addressing table of entry indices. findOrAdd is the one place entries are made: it grows
 * the table before it would pass half full, adds an entry block at each multiple of
 * entriesPerBlock and copies the path into the current path block. A read name is folded onto its
 * file's entry with one bit per suffix; the file's own stamp sits in the entry and a journal's or
 * log's in a map keyed by entry index and suffix.
 */
#include "migrator/service/framework/runfiles.hpp"

#include <algorithm>
#include <cstring>

namespace Migration {

namespace {

constexpr std::size_t pathBlockSize = 256 * 1024;
constexpr std::size_t entriesPerBlock = 8192;

// The file that a read name is held with, and the index of its suffix in readSuffixes.
std::pair<std::string_view, std::size_t> readName(std::string_view name) {
    // Runs from the last suffix down to index 1 and never tests the empty suffix, which is the
    // fallback; the name must be longer than the suffix, so "a.db-wal" gives ("a.db", 2) while
    // "-wal" alone stays a file of its own.
    for (std::size_t index = RunFiles::readSuffixes.size() - 1; index > 0; --index) {
        const std::string_view suffix = RunFiles::readSuffixes[index];
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix)
            return {name.substr(0, name.size() - suffix.size()), index};
    }
    return {name, 0};
}

} // namespace

RunFiles::RunFiles() = default;
RunFiles::~RunFiles() = default;

RunFiles::Entry& RunFiles::entryAt(std::size_t index) const {
    // Splits the index into block and offset: index 20000 is block 2, offset 3616.
    return entryBlocks_[index / entriesPerBlock][index % entriesPerBlock];
}

std::size_t RunFiles::slotOf(std::string_view path, const std::vector<std::uint32_t>& slots) const {
    // The mask works because the table size is always a power of two (64, then doubled); linear
    // probing stops at a free slot or at the path's own entry, and it always ends because at least
    // half of the slots stay free.
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = std::hash<std::string_view>()(path) & mask;
    while (slots[slot] != 0 && entryAt(slots[slot] - 1).view() != path)
        slot = (slot + 1) & mask;
    return slot;
}

std::size_t RunFiles::find(std::string_view path) const {
    if (slots_.empty())
        return none;
    // An empty table returns before slotOf, whose mask would otherwise be taken from a size of
    // zero.
    const std::uint32_t taken = slots_[slotOf(path, slots_)];
    return taken == 0 ? none : taken - 1;
}

void RunFiles::growIndex() {
    // Every entry is hashed again, since its slot depends on the mask of the new size.
    std::vector<std::uint32_t> slots(std::max<std::size_t>(64, slots_.size() * 2), 0);
    for (std::size_t index = 0; index < entries_; ++index)
        slots[slotOf(entryAt(index).view(), slots)] = static_cast<std::uint32_t>(index + 1);
    slots_.swap(slots);
}

const char* RunFiles::keep(std::string_view path) {
    // A path that does not fit in the rest of the current block starts a new one and leaves that
    // rest unused; a path longer than 256 KiB gets a block of exactly its size. Paths carry no
    // terminator: an entry holds the length.
    if (pathBlocks_.empty() || path.size() > pathBlockSize_ - pathBlockUsed_) {
        pathBlockSize_ = std::max(pathBlockSize, path.size());
        // Left uninitialised, so that a block's pages are only taken as paths fill it.
        pathBlocks_.emplace_back(new char[pathBlockSize_]);
        pathBlockUsed_ = 0;
    }
    char* const kept = pathBlocks_.back().get() + pathBlockUsed_;
    std::memcpy(kept, path.data(), path.size());
    pathBlockUsed_ += path.size();
    return kept;
}

std::size_t RunFiles::findOrAdd(std::string_view path) {
    const std::size_t known = find(path);
    if (known != none)
        return known;
    // Keeps the table at most half full after the add: with 32 entries in 64 slots, the 33rd gives
    // 66 > 64 and the table grows to 128.
    if ((entries_ + 1) * 2 > slots_.size())
        growIndex();
    // Entries 0, 8192, 16384 and so on each open a new block.
    if (entries_ % entriesPerBlock == 0)
        entryBlocks_.emplace_back(new Entry[entriesPerBlock]);
    entryAt(entries_) = Entry{keep(path), static_cast<std::uint32_t>(path.size()), 0, 0, false, {}};
    // The slot is found after growIndex, since the table may have been replaced.
    slots_[slotOf(path, slots_)] = static_cast<std::uint32_t>(entries_ + 1);
    return entries_++;
}

void RunFiles::addToReplace(std::string_view path) {
    Entry& entry = entryAt(findOrAdd(path));
    // Counts distinct paths only, so toReplaceCount matches the paths returned.
    if (!entry.toReplace)
        ++toReplace_;
    entry.toReplace = true;
}

bool RunFiles::isToReplace(std::string_view path) const {
    const std::size_t index = find(path);
    return index != none && entryAt(index).toReplace;
}

std::vector<std::string_view> RunFiles::toReplace() const {
    std::vector<std::string_view> paths;
    paths.reserve(toReplace_);
    for (std::size_t index = 0; index < entries_; ++index) {
        if (entryAt(index).toReplace)
            paths.push_back(entryAt(index).view());
    }
    // Byte-wise order of the views.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool RunFiles::wasRead(std::string_view name) const {
    return readStamp(name).has_value();
}

void RunFiles::addRead(std::string_view name, const std::optional<Files::Stamp>& stamp) {
    const auto [base, suffix] = readName(name);
    const std::size_t index = findOrAdd(base);
    Entry& entry = entryAt(index);
    const unsigned bit = 1u << suffix;
    // A later read of the same name changes nothing, so the first stamp, or the first absence,
    // stays.
    if ((entry.read & bit) != 0)
        return;
    entry.read |= bit;
    if (!stamp)
        return;
    entry.present |= bit;
    if (suffix == 0)
        entry.stamp = *stamp;
    else
        companionStamps_[{index, suffix}] = *stamp;
}

std::optional<std::optional<Files::Stamp>> RunFiles::readStamp(std::string_view name) const {
    const auto [base, suffix] = readName(name);
    const std::size_t index = find(base);
    if (index == none)
        return std::nullopt;
    // Not read gives the empty outer optional; read while missing gives an empty inner one through
    // stampRead.
    if ((entryAt(index).read & (1u << suffix)) == 0)
        return std::nullopt;
    return stampRead(index, suffix);
}

std::optional<Files::Stamp> RunFiles::stampRead(std::size_t index, std::size_t suffix) const {
    const Entry& entry = entryAt(index);
    if ((entry.present & (1u << suffix)) == 0)
        return std::nullopt;
    return suffix == 0 ? entry.stamp : companionStamps_.at({index, suffix});
}

void RunFiles::forEachRead(
    const std::function<void(const std::string& name, const std::optional<Files::Stamp>& stamp)>& visit) const {
    for (std::size_t index = 0; index < entries_; ++index) {
        const Entry& entry = entryAt(index);
        for (std::size_t suffix = 0; suffix < readSuffixes.size(); ++suffix) {
            if ((entry.read & (1u << suffix)) == 0)
                continue;
            // The suffix order gives each file before its journal and its log.
            visit(std::string(entry.view()) + std::string(readSuffixes[suffix]), stampRead(index, suffix));
        }
    }
}

void RunFiles::forgetReads() {
    for (std::size_t index = 0; index < entries_; ++index) {
        // Entries, their paths and their toReplace marks stay, so isToReplace and toReplace are
        // unaffected.
        entryAt(index).read = 0;
        entryAt(index).present = 0;
    }
    companionStamps_.clear();
}

} // namespace Migration
