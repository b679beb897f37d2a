#include "migrator/service/framework/runestimate.hpp"

#include <algorithm>

namespace Migration {

namespace {

// The weights of the work, in microseconds as measured with the benchmark: the fixed cost of a
// file in its step (opening, the settings of its copy, the end of its script), of a byte copied
// and of a progress tick of the engine (most of a tick's time is the pages it reads and writes),
// and the cost of a file after the steps (its flush, swap and deletion), which is part of the
// run's work but not counted as done on the line. Only their ratios matter, since the time left
// is extrapolated from the pace so far.
constexpr double unitsPerFile = 5000;
constexpr double unitsPerByte = 0.0015;
constexpr double unitsPerTick = 6000;
constexpr double unitsAfterSteps = 15000;

// A file counts at most this share of its planned work until it is done.
constexpr double shareBeforeDone = 0.98;

// A file's own pace is taken for the rest of it once this share of it is counted.
constexpr double shareForOwnPace = 0.05;

// No time left is told before this share of the work and this time have passed.
constexpr double leastFractionEstimated = 0.01;
constexpr std::chrono::seconds leastTimeEstimated(1);

// FNV-1a: 64 bits on every platform, where std::hash has 32 on a 32-bit one.
std::uint64_t hashOf(const std::string& path) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

double RunEstimate::plannedUnits(const FileWork& work) {
    return units(work) + unitsAfterSteps;
}

double RunEstimate::units(const FileWork& work) {
    return unitsPerFile + unitsPerByte * static_cast<double>(work.bytes) +
           unitsPerTick * static_cast<double>(work.ticks);
}

void RunEstimate::plan(const std::string& path, const FileWork& work) {
    const auto [planned, added] = files_.try_emplace(hashOf(path), work);
    if (!added) {
        total_ -= plannedUnits(planned->second);
        planned->second = work;
    }
    total_ += plannedUnits(work);
}

void RunEstimate::beginFile(const std::string& path, std::chrono::steady_clock::duration elapsed) {
    const auto planned = files_.find(hashOf(path));
    fileStart_ = elapsed;
    current_.reset();
    if (planned != files_.end())
        current_ = planned->second;
    counted_ = FileWork();
}

void RunEstimate::copied(std::uintmax_t bytes) {
    counted_.bytes = bytes;
}

void RunEstimate::ticked() {
    ++counted_.ticks;
}

void RunEstimate::fileDone() {
    if (current_)
        done_ += units(*current_);
    current_.reset();
}

double RunEstimate::currentUnits() const {
    if (!current_)
        return 0;
    // The fixed cost of the file counts once it is done.
    const FileWork counted{std::min(counted_.bytes, current_->bytes), std::min(counted_.ticks, current_->ticks)};
    return std::min(units(counted) - unitsPerFile, shareBeforeDone * units(*current_));
}

double RunEstimate::fraction() {
    if (total_ <= 0)
        return 0;
    shown_ = std::max(shown_, std::min(1.0, (done_ + currentUnits()) / total_));
    return shown_;
}

std::optional<std::chrono::seconds> RunEstimate::timeLeft(std::chrono::steady_clock::duration elapsed) {
    if (fraction() < leastFractionEstimated || elapsed < leastTimeEstimated)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double inFile = current_ ? std::chrono::duration<double>(elapsed - fileStart_).count() : 0;
    const double counted = currentUnits();
    const double currentTotal = current_ ? units(*current_) : 0;
    // The seconds per unit of the run so far: of the files done, with the time between them, or
    // of the first file while it is the only one.
    const double pace = done_ > 0 ? (seconds - inFile) / done_ : seconds / counted;
    // A large file's pace differs from that of the many small ones before it, and a database's
    // pace from that of another: the rest of the current file goes at its own pace once known.
    const bool ownPace = counted >= shareForOwnPace * currentTotal && inFile >= 1;
    const double currentLeft = (currentTotal - counted) * (ownPace ? inFile / counted : pace);
    const double left = currentLeft + (total_ - done_ - currentTotal) * pace;
    return std::chrono::seconds(static_cast<long long>(std::max(0.0, left) + 0.5));
}

} // namespace Migration
