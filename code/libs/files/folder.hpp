#pragma once
// A folder held open by a handle, so that what is done inside it stays inside it whatever
// happens to its path meanwhile: its entries are examined and removed relative to the handle,
// and a subfolder is opened through it without following a link or junction in its place. One
// source per platform implements it.

#include "libs/files/stamp.hpp"

#include <boost/noncopyable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Files {

class Folder : boost::noncopyable {
public:
    // Opens the folder that path names as the system resolves it: the caller chose the path.
    // Null when it cannot be opened or is no folder. Never throws.
    static std::unique_ptr<Folder> open(const std::string& path);
    // Closes the handle; never throws.
    ~Folder();

    // The subfolder name, opened relative to this folder; null when it is missing, a link, a
    // junction, a file, or cannot be opened. Never throws.
    std::unique_ptr<Folder> child(const std::string& name) const;
    // The stamp of the entry name, a link being a file of its own; none when it is missing, a
    // folder or cannot be examined. Never throws.
    std::optional<Stamp> stampOf(const std::string& name) const;
    // True when anything, a dangling link included, has the name. Never throws.
    bool has(const std::string& name) const;
    // Removes the entry name: a file, or a link itself (never its target), lifting a write
    // protection that refuses it (Windows: the read-only attribute). The error of a failure
    // (no_such_file_or_directory when nothing has the name), none on success. Never throws.
    boost::system::error_code removeFile(const std::string& name) const;
    // Removes the empty subfolder name, never a link's target: a link or file there fails with
    // not_a_directory, a folder with content with directory_not_empty. Never throws.
    boost::system::error_code removeFolder(const std::string& name) const;
    // One entry of the folder as the listing saw it; a link or junction is a Link, never what it
    // points at.
    struct Entry {
        enum class Kind { File, Folder, Link, Other };
        std::string name;
        Kind kind;
    };
    // The folder's entries ("." and ".." left out), in the order the system lists them; none
    // when it cannot be listed. Never throws.
    std::optional<std::vector<Entry>> entries() const;
    // Renames the entry from to to inside this folder, replacing a file (never a folder) at to; a
    // link at from is renamed itself. Windows lifts a read-only attribute of the file replaced and
    // replaces one that another program holds open where the system allows it (Native::rename).
    // The error of a failure, none on success. Never throws.
    boost::system::error_code rename(const std::string& from, const std::string& to) const;
    // A path by which the system reaches the entry name inside this very folder, for an interface
    // that takes paths (the database engine, file streams): on POSIX through the descriptor
    // ("/proc/self/fd/N/name"), so that a link put in the folder's place is not followed; on
    // Windows the folder's path, which the handles held on it and on each folder above it, opened
    // through each other (FolderTree), keep from being renamed or replaced. Valid while those
    // handles are held; a path of its own, never shown to the administrator.
    std::string reachPath(const std::string& name) const;
    // Forces the folder's entries (after removals in it) to the storage device. False when that
    // fails. Never throws.
    bool sync() const;

    // The path it was opened by, with each child's name joined on.
    const std::string& path() const { return path_; }

private:
    Folder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

    std::string path_;
    // The descriptor (POSIX) or HANDLE (Windows).
    std::intptr_t handle_;
};

} // namespace Files
