#include "report/MarkdownSummary.h"

#include "report/AtomicFile.h"
#include "report/ProbeReport.h"
#include "report/ReportText.h"

#include "client/Charset.h"

#include <algorithm>
#include <ostream>

namespace tovra::report {
namespace {

using Verdict = ScenarioRecord::Verdict;

bool isAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::string shortened(std::string text, std::size_t characters) {
    if (utf8CharacterCount(text) <= characters) {
        return text;
    }
    std::size_t cut = 0;
    for (std::size_t kept = 0; cut < text.size(); ++cut) {
        if (!isUtf8ContinuationByte(text[cut]) && kept++ == characters) {
            break;
        }
    }
    text.resize(cut);
    return text + "…";
}

const char* verdictText(const std::optional<ScenarioRecord>& record) {
    if (!record) {
        return "not run";
    }
    switch (record->verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "**FAILED**";
    case Verdict::Error:
        break;
    }
    return "**ERROR**";
}

void writeProbes(const RunReport& report, std::ostream& out) {
    if (!report.probesNotRun.empty()) {
        out << "\nThe probes did not run: " << markdownText(report.probesNotRun) << ".\n";
    }
    if (report.probes.empty()) {
        return;
    }
    const RunReport::ProbeTotals totals = report.probeTotals();
    out << "\n### Probes: " << totals.passed << " passed, " << totals.failed << " failed, " << totals.notApplicable
        << " not applicable\n\nThe probes made payments of their own; they never count with the catalogue.\n\n"
        << "| Probe | Verdict | Time | Reason |\n| --- | --- | ---: | --- |\n";
    for (const ProbeResult& probe : report.probes) {
        const char* verdict = probe.verdict == ProbeResult::Verdict::Failed ? "**FAILED**"
                                                                             : probeVerdictWord(probe.verdict);
        out << "| " << probeName(probe.kind) << " | " << verdict << " | " << seconds(probe.elapsed) << " s | "
            << markdownText(shortened(probe.reason.english, maxMarkdownReason)) << " |\n";
    }
    const ProbeResult* latency = latencyResult(report);
    if (latency == nullptr || latency->latency.empty()) {
        return;
    }
    out << "\n#### Answer times of the whole run\n\n| URL | Median | 95th percentile | Max | Answers | Failed |\n"
           "| --- | ---: | ---: | ---: | ---: | ---: |\n";
    for (const LatencyFigures& figures : latency->latency) {
        const bool any = figures.answers > 0;
        out << "| " << markdownText(figures.url) << " | "
            << (any ? millisecondsText(figures.medianMs) + " ms" : std::string("\\-")) << " | "
            << (any ? millisecondsText(figures.p95Ms) + " ms" : std::string("\\-")) << " | "
            << (any ? millisecondsText(figures.maxMs) + " ms" + (figures.slow ? " **slow**" : "")
                    : std::string("\\-"))
            << " | " << figures.answers << " | " << figures.unanswered << " |\n";
    }
    for (const ProbeText& advisory : latency->advisories) {
        out << "\n**Warning:** " << markdownText(advisory.english) << "\n";
    }
}

} // namespace

std::string markdownText(std::string_view text) {
    std::string shown = printable(text);
    // Blanks at either end mean nothing inline, and would mean something at a line's ends: four at its start make a
    // code block, two at its end a line break.
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    const auto first = std::find_if_not(shown.begin(), shown.end(), blank);
    const auto last = std::find_if_not(shown.rbegin(), shown.rend(), blank).base();
    shown = first < last ? std::string(first, last) : std::string();
    std::string result;
    result.reserve(shown.size() + shown.size() / 4);
    for (const char c : shown) {
        if (c == '\n' || c == '\t') {
            result += ' ';
        } else {
            if (isAsciiPunctuation(c)) {
                result += '\\';
            }
            result += c;
        }
    }
    return result;
}

void writeMarkdownSummary(const RunReport& report, std::ostream& out) {
    const RunReport::Totals totals = report.totals();
    if (report.runError) {
        out << "## TOVRA SHOP API scenarios: the run ended with an error\n\n" << markdownText(*report.runError) << "\n";
        if (!report.catalogueUrl.empty()) {
            out << "\nCatalogue: " << markdownText(report.catalogueUrl) << "\n";
        }
        return;
    }
    out << "## TOVRA SHOP API scenarios: " << totals.passed << " passed, " << totals.failed << " failed, "
        << totals.errors << " errors, " << totals.notRun << " not run\n\n";
    out << "Catalogue " << markdownText(report.catalogue.version) << " from " << markdownText(report.catalogueUrl)
        << ": " << report.records.size() << " scenarios in " << seconds(report.elapsed) << " s.\n\n";
    if (const std::string note = requestLogNote(report); !note.empty()) {
        out << "**" << markdownText(note) << "**\n\n";
    }
    if (!report.stoppedBy.empty()) {
        out << "The run was stopped (" << markdownText(report.stoppedBy)
            << "): the scenarios not run were skipped.\n\n";
    }
    if (!report.catalogueNotRun.empty()) {
        out << "The catalogue's scenarios were not run (" << markdownText(report.catalogueNotRun) << ").\n\n";
    }

    // Probes run alone leave every scenario unrun: the line above says so, and a table of them would say nothing.
    const bool catalogueRan = report.catalogueNotRun.empty() || totals.notRun < report.records.size();
    if (catalogueRan) {
        out << "| ID | Verdict | Time | Scenario |\n| ---: | --- | ---: | --- |\n";
    }
    const std::size_t rows = catalogueRan ? std::min(report.records.size(), maxMarkdownRows) : 0;
    for (std::size_t i = 0; i < rows; ++i) {
        const TTovrAPIScenario& scenario = report.catalogue.items.at(i);
        const std::optional<ScenarioRecord>& record = report.records[i];
        out << "| " << scenario.scenario_id << " | " << verdictText(record) << " | "
            << (record ? seconds(record->elapsed) + " s" : std::string("\\-")) << " | "
            << markdownText(scenario.scenario_name) << " |\n";
    }
    if (catalogueRan && rows < report.records.size()) {
        out << "\n" << report.records.size() - rows << " more scenarios are in the JUnit report.\n";
    }

    writeProbes(report, out);

    const RunReport::ProbeTotals probeTotals = report.probeTotals();
    if (totals.failed + totals.errors + probeTotals.failed == 0) {
        return;
    }
    out << "\n### Failures\n\n";
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const std::optional<ScenarioRecord>& record = report.records[i];
        if (!record || record->verdict == Verdict::Passed) {
            continue;
        }
        out << "- " << verdictText(record) << " " << markdownText(scenarioTitle(report.catalogue.items.at(i))) << ": "
            << markdownText(shortened(oneLineReason(*record), maxMarkdownReason)) << "\n";
    }
    for (const ProbeResult& probe : report.probes) {
        if (probe.verdict == ProbeResult::Verdict::Failed) {
            out << "- **FAILED** " << markdownText(probeTitle(probe)) << ": "
                << markdownText(shortened(probe.reason.english, maxMarkdownReason)) << "\n";
        }
    }
}

void writeMarkdownSummaryFile(const RunReport& report, const std::filesystem::path& file) {
    writeFileAtomically(file, [&report](std::ostream& out) { writeMarkdownSummary(report, out); });
}

} // namespace tovra::report
