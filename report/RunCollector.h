#pragma once

#include "report/RunReport.h"
#include "window/ScenarioRecord.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovra::report {

// Gathers what the window ran, as it tells its observer, so that a front end can write the run's page afterwards
// (the window's "Сохранить результаты…"): for each scenario of the catalogue its last run, with the long
// activity-log entries shortened as the runner's outputs keep them, and when the runs began and ended. A catalogue
// loaded anew (another version or another number of scenarios) starts afresh.
class RunCollector : public ScenarioObserver {
public:
    void scenarioStarting(std::size_t position, const TTovraScenarioList& catalogue) override;
    void scenarioFinished(ScenarioRecord&& record) override;

    // What was run of the catalogue (the window's own, as it now stands), as a report headed by `head`: its
    // catalogue address and the merchant's settings; started and elapsed are those of the runs gathered.
    RunReport report(RunReport head, const TTovraScenarioList& catalogue) const;

private:
    std::string fVersion;
    std::size_t fCount = 0;
    std::vector<std::optional<ScenarioRecord>> fRecords;
    std::chrono::system_clock::time_point fFirstStart{};
    std::chrono::steady_clock::time_point fFirstStartSteady{};
    std::chrono::steady_clock::time_point fLastEnd{};
};

// Writes a run's page to `page`, atomically (as every report file is written). Throws std::runtime_error naming
// the file when it cannot be written.
void saveRunFiles(const RunReport& report, const std::filesystem::path& page);

} // namespace tovra::report
