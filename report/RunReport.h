#pragma once

#include "client/ApiRecords.h"
#include "window/Probes.h"
#include "window/ScenarioRecord.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovra::report {

// What a run came to: the catalogue and, for each of its scenarios, the record of its run or none when it did not
// run. Every report of a run (the console's summary, JUnit, Markdown, the page) is written from one of these.
struct RunReport {
    std::string catalogueUrl;
    // The merchant's settings the run went to (never its secret key), and when it started by the wall clock.
    std::string prepareUrl;
    std::string completeUrl;
    std::string serviceId;
    std::chrono::system_clock::time_point started{};
    TTovraScenarioList catalogue;
    std::vector<std::optional<ScenarioRecord>> records; // by position in the catalogue
    std::chrono::steady_clock::duration elapsed{};

    // What ended the run before every chosen scenario had run ("interrupted by SIGTERM"); empty when nothing did.
    // The scenarios without a record are then reported as skipped for this reason.
    std::string stoppedBy;
    // The scenario whose exchange was abandoned when the run was stopped, if one was under way.
    std::optional<std::size_t> abandoned;

    // Entries of the request log that could not be written, and the first one's file and reason.
    std::size_t requestLogLost = 0;
    std::string requestLogProblem;

    // Why the catalogue's scenarios did not run although nothing stopped the run (the probes were run alone);
    // empty when they ran. Each report gives it as the reason of the scenarios without a record.
    std::string catalogueNotRun;

    // The probes that ran after the catalogue, in running order; empty when none did. They never change which
    // scenarios count as passed, nor the totals below.
    std::vector<ProbeResult> probes;
    // Why the probes asked for did not run (the run was stopped before them); empty when they ran or none were
    // asked for.
    std::string probesNotRun;
    // The client's time limit of each exchange, for the answer times' warning line; zero when not known.
    std::chrono::milliseconds exchangeTimeLimit{};

    // Set when there are no scenarios to report: the run has not finished yet (the report a run leaves in place
    // until it ends), or it ended before its scenarios (the catalogue could not be loaded). The text says why;
    // each report tells it as one errored test in place of the catalogue's.
    std::optional<std::string> runError;

    struct Totals {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t errors = 0;
        std::size_t notRun = 0;
        std::size_t tests() const { return passed + failed + errors + notRun; }
    };
    Totals totals() const;

    struct ProbeTotals {
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t notApplicable = 0;
        std::size_t probes() const { return passed + failed + notApplicable; }
    };
    ProbeTotals probeTotals() const;
};

// A scenario's record as the reports keep it: each activity-log entry longer than maxEntryCharacters shortened in
// place (shortenedEntry), the rest as it is.
ScenarioRecord keptRecord(ScenarioRecord&& record);

// The report a run leaves at its report paths while it runs, replaced when it ends: one errored test saying that
// the run has not finished, so that a run killed before its end leaves no earlier run's report standing.
RunReport unfinishedReport(std::string catalogueUrl);

// The one line that says why a scenario did not pass, the same for the console, every report and the window: its
// diagnosis's reason ("error: expected 0, got -103 \"Signature check failed\"", "no answer: connection refused
// (127.0.0.1:8089)"). A record without a diagnosis gives its mismatches (without their time stamps) joined by "; ",
// or the error that ended it. Empty for a passed scenario.
std::string oneLineReason(const ScenarioRecord& record);

// The whole diagnosis of a scenario that did not pass, as lines of English text: the reason, the comparisons, the
// exchange, the request's fields, the signed text with the key masked, and a curl command that repeats the call.
// A record without a diagnosis gives its mismatch lines or its error. Empty for a passed scenario.
std::string diagnosisReport(const ScenarioRecord& record);

// Why a scenario without a record did not run, for the reports: "not run", or "not run: " and what stopped the run.
std::string notRunReason(const RunReport& report, std::size_t position);

// What the summaries say of a request log that lost entries: "The request log lost N entries (<file>: <reason>);
// the record of what was sent is incomplete." Empty when it lost none.
std::string requestLogNote(const RunReport& report);

// The time in seconds with three decimals, as every report shows it ("1.500").
std::string seconds(std::chrono::steady_clock::duration duration);

// "id name" of a scenario, as every report names it.
std::string scenarioTitle(const TTovrAPIScenario& scenario);

} // namespace tovra::report
