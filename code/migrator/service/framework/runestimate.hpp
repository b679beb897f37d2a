#pragma once
// How much of a migration's work is done and how long the rest will take: the work of each file
// is planned before the first step from what the file holds, and the work done is counted as the
// steps copy bytes and run statements.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace Migration {

// The planned work of one file: the bytes of its working copy and the progress ticks its
// statements are expected to make (one per so many instructions of the database engine).
struct FileWork {
    std::uintmax_t bytes = 0;
    std::uintmax_t ticks = 0;
};

class RunEstimate {
public:
    // Adds the work of the file at path to the run; planning a path again replaces its work.
    void plan(const std::string& path, const FileWork& work);
    // True once a file is planned.
    bool planned() const { return total_ > 0; }

    // The file at path is worked on from now on, elapsed into the run; a file not planned adds
    // no work.
    void beginFile(const std::string& path, std::chrono::steady_clock::duration elapsed);
    // Bytes of the working copy of the current file copied so far.
    void copied(std::uintmax_t bytes);
    // One progress tick of the current file's statements.
    void ticked();
    // The current file is done: all of its planned work counts, however much was counted.
    void fileDone();

    // The share of the planned work done: 0 to 1, below 1 while the work after the steps (the
    // swap and the deletions) is to come, and never below a share returned before (the work of
    // a file may be over-estimated at first).
    double fraction();
    // The time the rest of the run will take when it has taken elapsed: the rest of the current
    // file at its own pace once a twentieth of it is counted, the rest of the work at the pace of
    // the files done; none while too little is done for an estimate.
    std::optional<std::chrono::seconds> timeLeft(std::chrono::steady_clock::duration elapsed);

private:
    // The work of the file in its step, and with the work after the steps.
    static double units(const FileWork& work);
    static double plannedUnits(const FileWork& work);
    double currentUnits() const;

    // The planned work by a 64-bit hash of the path: a run of many study folders plans one file
    // per job database and need not hold every path for it. Two paths of one hash would only
    // make the estimate less exact.
    std::unordered_map<std::uint64_t, FileWork> files_;
    double total_ = 0;
    double done_ = 0;
    std::optional<FileWork> current_;
    FileWork counted_;
    std::chrono::steady_clock::duration fileStart_{};
    double shown_ = 0;
};

} // namespace Migration
