#include "libs/files/foldertree.hpp"

#include "libs/files/paths.hpp"

namespace Files {

bool isBelow(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (isSeparator(path[folder.size()]) || isSeparator(folder.back()));
}

FolderTree::FolderTree(std::string root) : root_(std::move(root))
{
    while (root_.size() > 1 && isSeparator(root_.back()))
        root_.pop_back();
}

Folder* FolderTree::folder(const std::string& path)
{
    const auto known = open_.find(path);
    if (known != open_.end())
        return known->second.get();
    return open_.emplace(path, opened(path)).first->second.get();
}

Folder* FolderTree::holding(const std::string& path)
{
    return folder(parentPath(path));
}

void FolderTree::forget(const std::string& path)
{
    for (auto entry = open_.begin(); entry != open_.end();) {
        if (entry->first == path || isBelow(entry->first, path))
            entry = open_.erase(entry);
        else
            ++entry;
    }
}

std::unique_ptr<Folder> FolderTree::opened(const std::string& path)
{
    if (root_.empty() || path == root_)
        return Folder::open(path.empty() ? std::string(".") : path);
    if (!isBelow(path, root_))
        return nullptr;
    Folder* parent = folder(parentPath(path));
    return parent == nullptr ? nullptr : parent->child(filename(path));
}

} // namespace Files
