/*
 * Opens the folders below one root, each through its parent's handle, and caches them by path with
 * least-recently-used eviction. A lookup that hits open_ moves its path to the front of uses_. A
 * miss opens the folder through its parent, which is looked up the same way, recursing up to the
 * root. Each Held owns its parent, so a folder given out keeps its ancestors open even after the
 * cache evicts them. open_ and uses_ always hold the same paths.
 */
#include "libs/files/foldertree.hpp"

#include "libs/files/paths.hpp"

namespace Files {

// For example, "/a/b" is below "/a" but "/ab" is not; below "/" lies every longer path starting
// with "/".
bool isBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (isSeparator(path[folder.size()]) || isSeparator(folder.back()));
}

FolderTree::FolderTree(std::string root, std::size_t kept) : root_(std::move(root)), kept_(kept)
{
    // Keeps at least one character, so "/" stays "/" while "/a//" becomes "/a".
    while (root_.size() > 1 && isSeparator(root_.back()))
        root_.pop_back();
}

std::shared_ptr<const Folder> FolderTree::folder(const std::string& path)
{
    const std::shared_ptr<const Held> found = held(path);
    if (!found)
        return nullptr;
    // The aliasing constructor lets the Folder pointer share ownership of its Held, so the parent
    // chain stays open while the caller holds it.
    return std::shared_ptr<const Folder>(found, found->folder.get());
}

std::shared_ptr<const Folder> FolderTree::holding(const std::string& path)
{
    return folder(parentPath(path));
}

void FolderTree::forget(const std::string& path)
{
    for (auto entry = open_.begin(); entry != open_.end();) {
        // Drops the folder and everything below it from both containers; a caller still holding
        // one keeps it open.
        if (entry->first == path || isBelow(entry->first, path)) {
            uses_.erase(entry->second.use);
            entry = open_.erase(entry);
        } else {
            ++entry;
        }
    }
}

std::shared_ptr<const FolderTree::Held> FolderTree::held(const std::string& path)
{
    const auto known = open_.find(path);
    if (known != open_.end()) {
        // Moves the path to the front without invalidating the iterator stored in Kept.
        uses_.splice(uses_.begin(), uses_, known->second.use);
        return known->second.held;
    }
    std::shared_ptr<const Held> made = opened(path);
    keep(path, made);
    return made;
}

std::shared_ptr<const FolderTree::Held> FolderTree::opened(const std::string& path)
{
    if (root_.empty() || path == root_) {
        std::unique_ptr<Folder> folder = Folder::open(path.empty() ? std::string(".") : path);
        return folder ? std::make_shared<const Held>(Held{std::move(folder), nullptr}) : nullptr;
    }
    if (!isBelow(path, root_))
        return nullptr;
    // The parent is cached first, so any eviction in its keep happens before this path is added.
    std::shared_ptr<const Held> parent = held(parentPath(path));
    if (!parent)
        return nullptr;
    std::unique_ptr<Folder> folder = parent->folder->child(filename(path));
    return folder ? std::make_shared<const Held>(Held{std::move(folder), std::move(parent)}) : nullptr;
}

void FolderTree::keep(const std::string& path, std::shared_ptr<const Held> held)
{
    uses_.push_front(path);
    open_.emplace(path, Kept{std::move(held), uses_.begin()});
    while (open_.size() > kept_) {
        // Evicts the least recently used path; with kept 0 that is the one just added, which held
        // still returns.
        open_.erase(uses_.back());
        uses_.pop_back();
    }
}

} // namespace Files
