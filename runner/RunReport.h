#pragma once

#include "client/ApiRecords.h"
#include "window/ScenarioRecord.h"

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tovra::runner {

// What a console run came to: the catalogue and, for each of its scenarios, the record of its run or none when
// it did not run.
struct RunReport {
    std::string catalogueUrl;
    TTovraScenarioList catalogue;
    std::vector<std::optional<ScenarioRecord>> records; // by position in the catalogue
    std::chrono::steady_clock::duration elapsed{};

    struct Totals {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t errors = 0;
        std::size_t notRun = 0;
    };
    Totals totals() const;
};

// Writes the report as JUnit XML: one testsuite for the catalogue, one testcase per scenario. Throws
// std::runtime_error naming the file when it cannot be written.
void writeJUnit(const RunReport& report, const std::filesystem::path& file);

// The summary table (id, verdict, time, name) and the totals, coloured with terminal escapes when asked to.
void writeSummary(const RunReport& report, std::ostream& out, bool colour);

} // namespace tovra::runner
