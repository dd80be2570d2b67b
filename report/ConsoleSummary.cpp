#include "report/ConsoleSummary.h"

#include "report/ProbeReport.h"
#include "report/ReportText.h"

#include <cstdio>
#include <ostream>

namespace tovra::report {

namespace {

template <typename Painted> void writeProbes(const RunReport& report, std::ostream& out, const Painted& painted) {
    using Verdict = ProbeResult::Verdict;
    if (!report.probesNotRun.empty()) {
        out << "\nThe probes did not run: " << printable(report.probesNotRun) << std::endl;
    }
    if (report.probes.empty()) {
        return;
    }
    out << "\nProbes (extra payments of their own, never counted with the catalogue):\n";
    out << "  Probe      Verdict           Time    Reason\n";
    for (const ProbeResult& probe : report.probes) {
        char name[32];
        std::snprintf(name, sizeof name, "  %-9s  ", std::string(probeName(probe.kind)).c_str());
        char verdict[32];
        std::snprintf(verdict, sizeof verdict, "%-14s", probeVerdictWord(probe.verdict));
        const char* code = probe.verdict == Verdict::Passed ? "32" : probe.verdict == Verdict::Failed ? "31" : "33";
        char time[32];
        std::snprintf(time, sizeof time, " %7s s  ", seconds(probe.elapsed).c_str());
        out << name << painted(code, verdict) << time << printable(probe.reason.english) << "\n";
        // The remarks of a probe that failed are in its diagnosis below, the latency probe's under the answer times.
        if (probe.verdict == Verdict::Passed && probe.kind != ProbeKind::Latency) {
            for (const ProbeText& advisory : probe.advisories) {
                out << "             remark: " << printable(advisory.english) << "\n";
            }
        }
    }
    const RunReport::ProbeTotals totals = report.probeTotals();
    out << totals.probes() << " probes: " << totals.passed << " passed, " << totals.failed << " failed, "
        << totals.notApplicable << " not applicable\n";

    if (const ProbeResult* latency = latencyResult(report); latency != nullptr && !latency->latency.empty()) {
        out << "\nAnswer times of the whole run (catalogue and probes):\n";
        for (const LatencyFigures& figures : latency->latency) {
            out << "  " << printable(figures.url) << ": " << latencyFiguresText(figures) << "\n";
        }
        for (const ProbeText& advisory : latency->advisories) {
            out << painted("33", "  warning: ") << printable(advisory.english) << "\n";
        }
    }

    bool heading = false;
    for (const ProbeResult& probe : report.probes) {
        if (probe.verdict == Verdict::Passed) {
            continue;
        }
        if (!heading) {
            out << "\nProbe failures and probes not applicable:\n";
            heading = true;
        }
        for (const std::string& line : probeDiagnosis(probe)) {
            out << "  " << printable(line) << "\n";
        }
    }
    out << std::flush;
}

} // namespace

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

    // Each scenario and probe that did not pass with its one-line reason, before the table, so that nobody
    // scrolls back through the log for it.
    const RunReport::Totals totals = report.totals();
    if (totals.failed + totals.errors + report.probeTotals().failed > 0) {
        out << "\nFailures:\n";
        for (std::size_t i = 0; i < report.records.size(); ++i) {
            const std::optional<ScenarioRecord>& record = report.records[i];
            if (!record || record->verdict == Verdict::Passed) {
                continue;
            }
            out << "  " << verdictText(record) << " " << printable(scenarioTitle(report.catalogue.items.at(i)))
                << ": " << printable(oneLineReason(*record)) << "\n";
        }
        for (const ProbeResult& probe : report.probes) {
            if (probe.verdict == ProbeResult::Verdict::Failed) {
                out << "  " << painted("31", "FAILED ") << " " << probeTitle(probe) << ": "
                    << printable(probe.reason.english) << "\n";
            }
        }
    }

    if (!report.catalogueNotRun.empty() && totals.notRun == report.records.size()) {
        out << "\nCatalogue " << printable(report.catalogue.version) << ": its " << report.records.size()
            << " scenarios not run (" << printable(report.catalogueNotRun) << ")" << std::endl;
        writeProbes(report, out, painted);
        return;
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
    writeProbes(report, out, painted);
}

} // namespace tovra::report
