/*
 * Draws the self-overwriting progress line on a terminal and builds the texts it shows.
 * TerminalSink writes each showing after a return-and-erase sequence, shortening a line that would
 * wrap. Progress holds the step, the current file and the counts, and limits updates to one per
 * 250 ms through due. Once RunEstimate has been planned, it adds the run's share done and the time
 * left. The expected order is plan, beginRun, then for each step beginStep, beginFile, tick,
 * copied or waiting, fileDone, and endStep; ProgressStep pairs beginStep with endStep.
 */
#include "migrator/service/framework/progress.hpp"

#include "migrator/service/framework/terminal.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Migration {

namespace {

// The carriage return moves the cursor to column 0 and the escape sequence erases to the end of
// the line, so a shorter new line leaves nothing of the old one behind.
const char* const eraseLine = "\r\033[K";

class TerminalSink : public ProgressSink {
public:
    explicit TerminalSink(int descriptor) : descriptor_(descriptor) {}

    void show(const std::string& line) override {
        write(eraseLine + fitted(line));
    }

    void clear() override {
        write(eraseLine);
    }

    void keep(const std::string& line) override {
        write(eraseLine + line + "\n");
    }

private:
    // A line wider than the terminal would wrap, and the carriage return would then no longer
    // reach its start. Such a line loses its middle, marked "...", so that its start (the step
    // and the file) and its end (the share done and the time left) stay. Bytes are counted, so a
    // line of multi-byte characters is cut early; no character is cut in two.
    std::string fitted(const std::string& line) const {
        // A line is kept only when it is shorter than the width, so the last column stays empty.
        // Example: 40 columns and a 60-byte line give room 39, tail 18 and head 18, so 18 bytes,
        // "...", and the last 18 bytes make 39.
        const std::size_t columns = Terminal::columns(descriptor_);
        if (columns < 2 || line.size() < columns)
            return line;
        const std::string gap = "...";
        const std::size_t room = columns - 1u;
        // At 2 to 4 columns the gap would use up all the room, so the line is only cut, with no
        // "...".
        if (room <= gap.size())
            return line.substr(0, startOfCharacter(line, room));
        const std::size_t tail = (room - gap.size()) / 2;
        const std::size_t head = room - gap.size() - tail;
        std::size_t tailStart = line.size() - tail;
        // Moves the tail's start forward past continuation bytes, so the tail begins on a lead
        // byte and may come out shorter than planned.
        while (tailStart < line.size() && isContinuation(line[tailStart]))
            ++tailStart;
        return line.substr(0, startOfCharacter(line, head)) + gap + line.substr(tailStart);
    }

    static bool isContinuation(char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
    }

    // The largest length up to length that ends the line's text before a whole character.
    static std::size_t startOfCharacter(const std::string& line, std::size_t length) {
        // line[length] stays in range because the line is at least as long as the width, which is
        // more than room. The length moves back until that byte starts a character, so the head
        // ends before it.
        while (length > 0 && isContinuation(line[length]))
            --length;
        return length;
    }

    // Progress is a courtesy: a failed or partial write is not retried and not reported.
    void write(const std::string& text) const {
        std::size_t written = 0;
        while (written < text.size()) {
            const std::ptrdiff_t count = Terminal::write(descriptor_, text.data() + written, text.size() - written);
            // A zero or negative count ends the write; the rest of the text is dropped.
            if (count <= 0)
                return;
            written += static_cast<std::size_t>(count);
        }
    }

    int descriptor_;
};

std::string sizeText(std::uintmax_t size) {
    // Example: 1536 bytes gives 1.5 KiB.
    if (size < 1024)
        return std::to_string(size) + " B";
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(size) / 1024;
    std::size_t unit = 0;
    // The 1023.95 limit keeps a value that would print as "1024.0" from staying in its unit. For
    // example, 1048570 bytes is about 1023.99 KiB and prints as "1.0 MiB". TiB is the largest
    // unit, however large the value.
    while (value >= 1023.95 && unit + 1 < sizeof units / sizeof units[0]) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string twoDigits(long long value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

std::string durationText(std::chrono::seconds elapsed) {
    // A negative duration counts as 0. Example: 3725 s has hours 1, minutes 2 and seconds 5,
    // giving "1:02:05".
    const long long total = elapsed.count() < 0 ? 0 : static_cast<long long>(elapsed.count());
    const long long hours = total / 3600;
    const long long minutes = total / 60 % 60;
    const std::string secondsText = twoDigits(total % 60);
    if (hours > 0)
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + secondsText;
    return std::to_string(minutes) + ":" + secondsText;
}

std::string runText(double fraction, std::optional<std::chrono::seconds> left) {
    // The fraction is clamped, then cut down to an integer: 0.379 gives 37, and 1.2 gives 100.
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
    return ", " + std::to_string(percent) + " % done" + (left ? ", " + durationText(*left) + " left" : "");
}

namespace {

std::uintmax_t sizeOf(const std::string& path) {
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    // A size that cannot be queried shows as 0 B instead of failing the update.
    return error ? 0 : size;
}

} // namespace

std::unique_ptr<ProgressSink> terminalSink(int descriptor) {
    // Returning null leaves the Progress without a sink, so it shows nothing and plans no
    // estimate.
    if (!Terminal::isTerminal(descriptor))
        return nullptr;
    return std::make_unique<TerminalSink>(descriptor);
}

std::string progressLine(const std::string& step, const std::string& file, std::uintmax_t size, std::size_t done,
                         std::size_t total, std::chrono::seconds elapsed) {
    return step + ": " + file + " (" + sizeText(size) + "), " + std::to_string(done) + " of " +
           std::to_string(total) + (total == 1 ? " file, " : " files, ") + durationText(elapsed);
}

std::string copyProgressLine(const std::string& step, const std::string& file, std::uintmax_t copied,
                             std::uintmax_t size, std::size_t done, std::size_t total, std::chrono::seconds elapsed) {
    return step + ": " + file + " (" + sizeText(copied) + " of " + sizeText(size) + " copied), " +
           std::to_string(done) + " of " + std::to_string(total) + (total == 1 ? " file, " : " files, ") +
           durationText(elapsed);
}

std::string waitingLine(const std::string& step, const std::string& file, std::chrono::seconds waited,
                        std::chrono::seconds limit) {
    return step + ": waiting for " + file + ", locked by another program, " + durationText(waited) + " of at most " +
           durationText(limit);
}

Progress::Progress(std::unique_ptr<ProgressSink> sink, Clock clock)
    : sink_(std::move(sink)), clock_(std::move(clock)) {}

Progress::~Progress() {
    // Clears the line so no progress text is left on the terminal.
    clear();
}

void Progress::setSink(std::unique_ptr<ProgressSink> sink) {
    // The old sink erases its own line before it is dropped.
    clear();
    sink_ = std::move(sink);
}

void Progress::keep(const std::string& line) noexcept {
    if (!sink_)
        return;
    // The interface is noexcept, so a failing sink is ignored. The kept line replaced the progress
    // line, so shown_ is false and the next update draws it again.
    try {
        sink_->keep(line);
    } catch (...) {
    }
    shown_ = false;
}

void Progress::plan(const std::string& path, const FileWork& work) {
    // Without a sink nothing is planned, so runPart never adds the run's share.
    if (sink_)
        estimate_.plan(path, work);
}

void Progress::beginRun() {
    runStart_ = clock_();
}

void Progress::beginStep(const std::string& name, std::size_t totalFiles) {
    if (!sink_)
        return;
    // Clears the previous step's line first; lastShown_ is not reset.
    clear();
    step_ = name;
    total_ = totalFiles;
    done_ = 0;
    start_ = clock_();
}

void Progress::beginFile(const std::string& name, const std::string& path) {
    if (!sink_)
        return;
    file_ = name;
    size_ = sizeOf(path);
    // Passes the time since beginRun, so the estimate can attribute time to this file.
    estimate_.beginFile(path, clock_() - runStart_);
    inFile_ = true;
    copying_ = false;
    // The first showing of a file is not throttled by due.
    showFile(clock_());
}

void Progress::tick() noexcept {
    if (!sink_ || !inFile_)
        return;
    estimate_.ticked();
    const auto now = clock_();
    if (!due(now))
        return;
    try {
        // A tick brings back the plain line after copy progress.
        copying_ = false;
        showFile(now);
    } catch (...) {
    }
}

void Progress::copied(std::uintmax_t bytes) noexcept {
    if (!sink_ || !inFile_)
        return;
    copied_ = bytes;
    copying_ = true;
    estimate_.copied(bytes);
    const auto now = clock_();
    if (!due(now))
        return;
    try {
        showFile(now);
    } catch (...) {
    }
}

void Progress::waiting(bool firstRetry, std::chrono::seconds limit) noexcept {
    if (!sink_ || !inFile_)
        return;
    const auto now = clock_();
    // waitStart_ changes only on a first retry, so later calls measure from the start of the same
    // wait.
    if (firstRetry)
        waitStart_ = now;
    if (!due(now))
        return;
    try {
        show(waitingLine(step_, file_, std::chrono::duration_cast<std::chrono::seconds>(now - waitStart_), limit),
             now);
    } catch (...) {
    }
}

bool Progress::due(std::chrono::steady_clock::time_point now) const {
    // lastShown_ starts at the clock's epoch, so the first check is always due.
    return now - lastShown_ >= std::chrono::milliseconds(250);
}

std::size_t Progress::shownTotal() const {
    // The folder may have gained a file since the step counted them.
    return done_ < total_ ? total_ : done_ + 1;
}

void Progress::showFile(std::chrono::steady_clock::time_point now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
    show((copying_ ? copyProgressLine(step_, file_, copied_, size_, done_, shownTotal(), elapsed)
                   : progressLine(step_, file_, size_, done_, shownTotal(), elapsed)) +
             runPart(now),
         now);
}

std::string Progress::runPart(std::chrono::steady_clock::time_point now) {
    if (!estimate_.planned())
        return std::string();
    return runText(estimate_.fraction(), estimate_.timeLeft(now - runStart_));
}

void Progress::show(const std::string& line, std::chrono::steady_clock::time_point now) {
    // Callers reach this only with a sink.
    sink_->show(line);
    lastShown_ = now;
    shown_ = true;
}

void Progress::fileDone() {
    estimate_.fileDone();
    ++done_;
    // After this, tick, copied and waiting show nothing until the next beginFile.
    inFile_ = false;
}

void Progress::endStep() {
    clear();
    inFile_ = false;
    step_.clear();
    total_ = 0;
    done_ = 0;
}

void Progress::clear() {
    // The erase sequence is written only when a line is actually on screen.
    if (!sink_ || !shown_)
        return;
    sink_->clear();
    shown_ = false;
}

ProgressStep::ProgressStep(Progress& progress, const std::string& name, std::size_t totalFiles)
    : progress_(progress) {
    // Begins the step in the constructor, so the destructor's endStep also runs when the step
    // throws.
    progress_.beginStep(name, totalFiles);
}

ProgressStep::~ProgressStep() {
    progress_.endStep();
}

} // namespace Migration
