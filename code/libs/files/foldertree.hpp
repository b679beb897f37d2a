#pragma once
// The folders below one root that a run acts in, each opened through its parent's handle, never
// through a link or junction, so that replacing a folder by a link at any moment cannot make an
// act below the root happen outside it. The root itself is opened by its path, which the caller
// chose. A folder given out keeps the folders above it open for as long as it is held (Windows
// then refuses to rename or delete any of them); the tree itself keeps only the folders used
// last, so that a run over tens of thousands of folders holds a bounded number of handles.

#include "libs/files/folder.hpp"

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace Files {

class FolderTree {
public:
    // The tree below root; with an empty root every folder is opened by its own path. At most
    // kept folders stay open in the tree when no one else holds them.
    explicit FolderTree(std::string root, std::size_t kept = 64);

    // The folder at path (the root or a folder below it), opened on first use; null when it
    // cannot be reached from the root without a link, is outside the root, or cannot be opened.
    // Never throws but for lack of memory.
    std::shared_ptr<const Folder> folder(const std::string& path);
    // The folder that holds the entry at path, as folder does.
    std::shared_ptr<const Folder> holding(const std::string& path);
    // Lets go of the folder at path and every one below it, before the folder itself is removed.
    void forget(const std::string& path);

    const std::string& root() const { return root_; }

private:
    // An open folder and the one above it, kept open as long as this one is.
    struct Held {
        std::unique_ptr<Folder> folder;
        std::shared_ptr<const Held> parent;
    };
    struct Kept {
        std::shared_ptr<const Held> held;
        std::list<std::string>::iterator use;
    };

    std::shared_ptr<const Held> held(const std::string& path);
    std::shared_ptr<const Held> opened(const std::string& path);
    void keep(const std::string& path, std::shared_ptr<const Held> held);

    std::string root_;
    std::size_t kept_;
    // The paths of open_, the one used last first.
    std::list<std::string> uses_;
    std::map<std::string, Kept> open_;
};

// True when path lies below folder (not when it is the folder).
bool isBelow(const std::string& path, const std::string& folder);

} // namespace Files
