#pragma once
// How far the migrator's estimate of the time left was from the truth: the migrator is run with
// its standard error on a pseudo-terminal, the time left each progress line shows is recorded
// with the moment it was shown, and once the run has ended each is compared with the time the
// run really went on.

#include <string>
#include <vector>

namespace Bench {

// The estimate shown when a share of the run's time had passed.
struct EstimateAt {
    double share = 0;         // of the run's whole time: 0.1, 0.5, 0.9
    bool shown = false;       // false when no time left was shown by then
    double shownAt = 0;       // seconds from the start when that line was shown
    double estimate = 0;      // the time left it showed, in seconds
    double truth = 0;         // the time the run then really went on, in seconds
    double error() const { return truth > 0 ? (estimate - truth) / truth : 0; }
};

struct EstimateReport {
    double seconds = 0;       // the whole run
    int status = 0;           // as waitpid reports it
    std::vector<EstimateAt> points;
};

// Migrates the data directory found through the registry file with the migrator at program and
// measures its estimate at 10 %, 50 % and 90 % of the run. Throws when no terminal can be made or
// the program cannot be started.
EstimateReport measureEstimate(const std::string& program, const std::string& registry);

// "time left at 10 % (0:04 in): shown 0:35, true 0:36, -3 %", one line for each point.
void printEstimate(const EstimateReport& report);

} // namespace Bench
