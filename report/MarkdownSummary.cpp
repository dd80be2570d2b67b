#include "report/MarkdownSummary.h"

#include "report/AtomicFile.h"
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

    out << "| ID | Verdict | Time | Scenario |\n| ---: | --- | ---: | --- |\n";
    const std::size_t rows = std::min(report.records.size(), maxMarkdownRows);
    for (std::size_t i = 0; i < rows; ++i) {
        const TTovrAPIScenario& scenario = report.catalogue.items.at(i);
        const std::optional<ScenarioRecord>& record = report.records[i];
        out << "| " << scenario.scenario_id << " | " << verdictText(record) << " | "
            << (record ? seconds(record->elapsed) + " s" : std::string("\\-")) << " | "
            << markdownText(scenario.scenario_name) << " |\n";
    }
    if (rows < report.records.size()) {
        out << "\n" << report.records.size() - rows << " more scenarios are in the JUnit report.\n";
    }

    if (totals.failed + totals.errors == 0) {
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
}

void writeMarkdownSummaryFile(const RunReport& report, const std::filesystem::path& file) {
    writeFileAtomically(file, [&report](std::ostream& out) { writeMarkdownSummary(report, out); });
}

} // namespace tovra::report
