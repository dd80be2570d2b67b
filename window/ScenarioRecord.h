#pragma once

#include "client/ApiRecords.h"
#include "window/Diagnosis.h"
#include "window/LogLines.h"
#include "window/Probes.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tovra {

// What one scenario's run came to, as the window judged and logged it.
struct ScenarioRecord {
    enum class Verdict {
        Passed, // every comparison matched
        Failed, // at least one comparison did not match
        Error,  // an error ended the run before its verdict (a bad template, an action that is no integer)
    };

    std::size_t position = 0; // in the window's ScenarioList.items
    Verdict verdict = Verdict::Error;
    // The "Неверно: " lines of the comparisons that did not match, as logged (time stamp included).
    std::vector<std::string> mismatches;
    // Every activity-log line of this scenario's run, from "Выбран сценарий" to its verdict or to the hand-over
    // to its successor, as logged.
    LogLines log;
    // The text of the error that ended the run, for Verdict::Error.
    std::string error;
    std::chrono::steady_clock::duration elapsed{};
    // Why the run came to its verdict: comparisons, exchange, request, signature. DiagnosisText.h renders it. None
    // from a front end that made none (a record written by hand) or kept none, and none for a passed scenario when
    // the observer keeps no passed scenario's (ScenarioObserver::keepsPassedDiagnoses); the reports then fall back
    // on mismatches and error. Shared with the window's row, which shows it in its dialog.
    std::shared_ptr<const Diagnosis> diagnosis;
};

// Told of each scenario's run as it happens, on the window's thread. Used by front ends that report runs of
// their own (the console runner); the window works the same without one.
class ScenarioObserver {
public:
    virtual ~ScenarioObserver() = default;
    // Before the scenario's first log line; the scenario is catalogue.items[position].
    virtual void scenarioStarting(std::size_t position, const TTovraScenarioList& catalogue) = 0;
    // After its last log line, also when an error ends the run (the error then goes on to the error box). The
    // record is the observer's to keep: the window holds no copy of it.
    virtual void scenarioFinished(ScenarioRecord&& record) = 0;
    // A scenario that its chain would have run next, not run because the link at brokenAt did not pass (and so
    // the links after it). Told after brokenAt's scenarioFinished.
    virtual void scenarioNotReached(std::size_t /*position*/, std::size_t /*brokenAt*/) {}
    // After a run of the probes, with each probe's result in running order (what probeResults() then gives).
    virtual void probesFinished(const std::vector<ProbeResult>& /*results*/) {}
    // Whether the records of passed scenarios should hold their diagnoses; an observer whose reports tell only why
    // a scenario did not pass saves the window making one for each scenario that passed.
    virtual bool keepsPassedDiagnoses() const { return true; }
};

} // namespace tovra
