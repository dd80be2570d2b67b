#include "report/RunReport.h"

#include "report/ReportText.h"
#include "window/DiagnosisText.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tovra::report {
namespace {

using Verdict = ScenarioRecord::Verdict;

// A logged line without its "yyyy.mm.dd hh:mm:ss|" stamp and the blanks that indent a mismatch.
std::string_view bareText(std::string_view line) {
    if (const auto bar = line.find('|'); bar != std::string_view::npos) {
        line.remove_prefix(bar + 1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    return line;
}

} // namespace

RunReport::Totals RunReport::totals() const {
    Totals result;
    if (runError) {
        result.errors = 1;
        return result;
    }
    for (const std::optional<ScenarioRecord>& record : records) {
        if (!record) {
            ++result.notRun;
        } else if (record->verdict == Verdict::Passed) {
            ++result.passed;
        } else if (record->verdict == Verdict::Failed) {
            ++result.failed;
        } else {
            ++result.errors;
        }
    }
    return result;
}

RunReport::ProbeTotals RunReport::probeTotals() const {
    ProbeTotals result;
    for (const ProbeResult& probe : probes) {
        switch (probe.verdict) {
        case ProbeResult::Verdict::Passed:
            ++result.passed;
            break;
        case ProbeResult::Verdict::Failed:
            ++result.failed;
            break;
        case ProbeResult::Verdict::NotApplicable:
            ++result.notApplicable;
            break;
        }
    }
    return result;
}

RunReport unfinishedReport(std::string catalogueUrl) {
    RunReport report;
    report.catalogueUrl = std::move(catalogueUrl);
    report.runError = "The run has not finished: tovra-run is still running, or it was killed before it could "
                      "write its report";
    return report;
}

std::string oneLineReason(const ScenarioRecord& record) {
    switch (record.verdict) {
    case Verdict::Passed:
        return {};
    case Verdict::Failed:
        break;
    case Verdict::Error:
        return record.diagnosis ? diagnosisReason(*record.diagnosis) : record.error;
    }
    if (record.diagnosis) {
        return diagnosisReason(*record.diagnosis);
    }
    std::string reason;
    for (const std::string& line : record.mismatches) {
        if (!reason.empty()) {
            reason += "; ";
        }
        reason += bareText(line);
    }
    return reason;
}

std::string diagnosisReport(const ScenarioRecord& record) {
    if (record.verdict == Verdict::Passed) {
        return {};
    }
    if (record.diagnosis) {
        return diagnosisText(*record.diagnosis);
    }
    if (record.verdict == Verdict::Error) {
        return record.error;
    }
    std::string text;
    for (const std::string& line : record.mismatches) {
        text += bareText(line);
        text += '\n';
    }
    return text;
}

std::string notRunReason(const RunReport& report, std::size_t position) {
    if (report.abandoned == position) {
        return "not run: " + report.stoppedBy + " during its exchange, which was abandoned";
    }
    if (report.stoppedBy.empty()) {
        return report.catalogueNotRun.empty() ? std::string("not run") : "not run: " + report.catalogueNotRun;
    }
    return "not run: " + report.stoppedBy;
}

std::string requestLogNote(const RunReport& report) {
    if (report.requestLogLost == 0) {
        return {};
    }
    return "The request log lost " + std::to_string(report.requestLogLost) +
           (report.requestLogLost == 1 ? " entry" : " entries") + " (" + report.requestLogProblem +
           "); the record of what was sent is incomplete.";
}

ScenarioRecord keptRecord(ScenarioRecord&& record) {
    const auto tooLong = [](std::string_view line) { return line.size() > maxEntryCharacters; };
    if (std::ranges::any_of(record.log, tooLong)) {
        LogLines kept;
        for (const std::string_view line : record.log) {
            if (tooLong(line)) {
                kept.push_back(shortenedEntry(line));
            } else {
                kept.push_back(line);
            }
        }
        record.log = std::move(kept);
    }
    record.log.trim();
    return std::move(record);
}

std::string seconds(std::chrono::steady_clock::duration duration) {
    return decimalText(std::chrono::duration<double>(duration).count(), 3);
}

std::string scenarioTitle(const TTovrAPIScenario& scenario) {
    return std::to_string(scenario.scenario_id) + " " + scenario.scenario_name;
}

} // namespace tovra::report
