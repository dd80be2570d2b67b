#include "report/ConsoleSummary.h"

#include "report/ReportText.h"

#include <cstdio>
#include <ostream>

namespace tovra::report {

void writeSummary(const RunReport& report, std::ostream& out, bool colour) {
    using Verdict = ScenarioRecord::Verdict;
    const auto painted = [colour](const char* code, const std::string& text) {
        return colour ? "\x1b[" + std::string(code) + "m" + text + "\x1b[0m" : text;
    };
    const auto verdictText = [&painted](const std::optional<ScenarioRecord>& record) {
        // Padded before colouring, so that the escapes do not count as width.
        if (!record) {
            return painted("33", "not run");
        }
        switch (record->verdict) {
        case Verdict::Passed:
            return painted("32", "passed ");
        case Verdict::Failed:
            return painted("31", "FAILED ");
        case Verdict::Error:
            break;
        }
        return painted("1;31", "ERROR  ");
    };

    // Each scenario that did not pass with its one-line reason, before the table, so that nobody scrolls back
    // through the log for it.
    const RunReport::Totals totals = report.totals();
    if (totals.failed + totals.errors > 0) {
        out << "\nFailures:\n";
        for (std::size_t i = 0; i < report.records.size(); ++i) {
            const std::optional<ScenarioRecord>& record = report.records[i];
            if (!record || record->verdict == Verdict::Passed) {
                continue;
            }
            out << "  " << verdictText(record) << " " << printable(scenarioTitle(report.catalogue.items.at(i)))
                << ": " << printable(oneLineReason(*record)) << "\n";
        }
    }

    out << "\nCatalogue " << printable(report.catalogue.version) << ":\n";
    out << "      ID  Verdict    Time    Scenario\n";
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const TTovrAPIScenario& scenario = report.catalogue.items.at(i);
        const std::optional<ScenarioRecord>& record = report.records[i];
        char head[64];
        std::snprintf(head, sizeof head, "%8d  ", static_cast<int>(scenario.scenario_id));
        char time[32];
        std::snprintf(time, sizeof time, " %7s s  ", record ? seconds(record->elapsed).c_str() : "-");
        out << head << verdictText(record) << time << printable(scenario.scenario_name) << "\n";
    }
    out << report.records.size() << " scenarios: " << totals.passed << " passed, " << totals.failed << " failed, "
        << totals.errors << " errors, " << totals.notRun << " not run (" << seconds(report.elapsed) << " s)"
        << std::endl;
    if (const std::string note = requestLogNote(report); !note.empty()) {
        out << printable(note) << std::endl;
    }
}

} // namespace tovra::report
