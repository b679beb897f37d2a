/*
 * Runs the program with the argument "m", its standard error on a new pseudo-terminal, its input
 * and output on /dev/null, and the registry variable added to its environment. readLines records
 * each "N % done, H:MM left" text with the seconds since the start when it was read. After the
 * program has closed the terminal and been reaped, the whole wall time is known. pointOf then
 * takes the last sample read by 10 %, 50 % and 90 % of that time, and printEstimate prints them.
 */
#include "estimatereport.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace Bench {

namespace {

struct Sample {
    double at;
    double left;
};

// Each colon shifts the total by 60: "1:02:03" gives 1, then 1*60+2 = 62, then 62*60+3 = 3723
// seconds; with no colon, "45" gives 45.
double secondsOf(const std::string& clock) {
    double total = 0;
    std::size_t start = 0;
    for (std::size_t colon; (colon = clock.find(':', start)) != std::string::npos; start = colon + 1)
        total = total * 60 + std::stod(clock.substr(start, colon - start));
    return total * 60 + std::stod(clock.substr(start));
}

std::string clockOf(double seconds) {
    // Rounds to whole seconds and never wraps minutes into hours: 3723.4 gives "62:03".
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// The master side of a new pseudo-terminal and the name of its slave side.
int openTerminal(std::string& slaveName) {
    // O_CLOEXEC keeps the master out of the child, so the child only holds the slave side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master))
        throw std::runtime_error("cannot make a pseudo-terminal");
    slaveName = ::ptsname(master);
    return master;
}

// Reads the terminal until the program has closed it, with the time left of each line.
std::vector<Sample> readLines(int master, std::chrono::steady_clock::time_point start) {
    static const std::regex left(", [0-9]+ % done, ([0-9:]+) left");
    std::vector<Sample> samples;
    std::string pending;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            break;  // EIO: the last slave descriptor is closed
        }
        // Every match found after one read gets this same time.
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pending.append(buffer, static_cast<std::size_t>(got));
        std::smatch match;
        for (std::string rest = pending; std::regex_search(rest, match, left); rest = match.suffix())
            samples.push_back({at, secondsOf(match[1])});
        // Keeps the text from the last carriage return on, so a progress line cut between two
        // reads can still match once the rest arrives; with no carriage return, all pending text
        // is dropped.
        const std::size_t lastErase = pending.rfind('\r');
        pending.erase(0, lastErase == std::string::npos ? pending.size() : lastErase);
    }
    return samples;
}

EstimateAt pointOf(const std::vector<Sample>& samples, double share, double total) {
    EstimateAt point;
    point.share = share;
    for (const Sample& sample : samples) {
        // Samples are in read order, so the loop keeps the last one at or before the limit: with a
        // total of 40 s and share 0.1 the limit is 4 s, and samples at 1, 3.5 and 5 give shownAt
        // 3.5 and truth 36.5.
        if (sample.at > share * total)
            break;
        point.shown = true;
        point.shownAt = sample.at;
        point.estimate = sample.left;
        point.truth = total - sample.at;
    }
    return point;
}

} // namespace

EstimateReport measureEstimate(const std::string& program, const std::string& registry) {
    std::string slaveName;
    const int master = openTerminal(slaveName);
    std::vector<std::string> environment{"QELT_REGISTRY_FILE=" + registry};
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program;
    std::string command = "m";
    char* argv[] = {programCopy.data(), command.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The parent never opens the slave, so reading ends once the child's descriptors on it are
    // closed.
    posix_spawn_file_actions_addopen(&actions, 2, slaveName.c_str(), O_RDWR | O_NOCTTY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        ::close(master);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }
    const std::vector<Sample> samples = readLines(master, start);
    EstimateReport report;
    ::waitpid(pid, &report.status, 0);
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(master);
    for (const double share : {0.1, 0.5, 0.9})
        report.points.push_back(pointOf(samples, share, report.seconds));
    return report;
}

void printEstimate(const EstimateReport& report) {
    for (const EstimateAt& point : report.points) {
        if (!point.shown) {
            std::printf("    time left at %2.0f %%: none shown yet\n", point.share * 100);
            continue;
        }
        std::printf("    time left at %2.0f %% (%s in): shown %s, true %s, %+.0f %%\n", point.share * 100,
                    clockOf(point.shownAt).c_str(), clockOf(point.estimate).c_str(), clockOf(point.truth).c_str(),
                    point.error() * 100);
    }
}

} // namespace Bench
