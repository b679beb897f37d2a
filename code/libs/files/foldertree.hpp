#pragma once
// The folders below one root that a run acts in, each opened once and held: a folder below the
// root is opened through its parent's handle, never through a link or junction, so that replacing
// a folder by a link at any moment cannot make an act below the root happen outside it. The root
// itself is opened by its path, which the caller chose.

#include "libs/files/folder.hpp"

#include <map>
#include <memory>
#include <string>

namespace Files {

class FolderTree {
public:
    // The tree below root; with an empty root every folder is opened by its own path.
    explicit FolderTree(std::string root);

    // The folder at path (the root or a folder below it), opened on first use and held; null when
    // it cannot be reached from the root without a link, is outside the root, or cannot be opened.
    // Never throws.
    Folder* folder(const std::string& path);
    // The folder that holds the entry at path. Never throws.
    Folder* holding(const std::string& path);
    // Closes the folder at path and every one below it, before the folder itself is removed.
    void forget(const std::string& path);

    const std::string& root() const { return root_; }

private:
    std::unique_ptr<Folder> opened(const std::string& path);

    std::string root_;
    std::map<std::string, std::unique_ptr<Folder>> open_;
};

// True when path lies below folder (not when it is the folder).
bool isBelow(const std::string& path, const std::string& folder);

} // namespace Files
