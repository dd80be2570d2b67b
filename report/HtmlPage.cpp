#include "report/HtmlPage.h"

#include "report/AtomicFile.h"
#include "report/ProbeReport.h"
#include "report/ReportText.h"

#include "report/detail/ChainGraph.h"
#include "report/detail/Charts.h"
#include "report/detail/HtmlText.h"
#include "report/detail/Outcome.h"
#include "report/detail/PageAssets.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace tovra::report {
namespace {

using detail::appendHtmlText;
using detail::Outcome;

// "<1 ms", "12 ms", "1.52 s", "2 min 05 s": as precise as a reader needs.
std::string durationText(std::chrono::steady_clock::duration duration) {
    const double ms = std::chrono::duration<double, std::milli>(duration).count();
    if (ms < 1.0) {
        return "<1 ms";
    }
    if (ms < 1000.0) {
        return decimalText(ms, 0) + " ms";
    }
    if (ms < 60'000.0) {
        return decimalText(ms / 1000.0, 2) + " s";
    }
    char text[48];
    const auto seconds = static_cast<long long>(ms / 1000.0);
    std::snprintf(text, sizeof text, "%lld min %02lld s", seconds / 60, seconds % 60);
    return text;
}

// The local time as "2018-04-20 14:03:07 +0300", and the same as a machine-readable date.
struct TimeTexts {
    std::string shown;
    std::string machine;
};

TimeTexts timeTexts(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char shown[64];
    char machine[64];
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S %z", &local);
    std::strftime(machine, sizeof machine, "%Y-%m-%dT%H:%M:%S%z", &local);
    return {shown, machine};
}

// Why each scenario did not pass, in one line; empty for those that passed. A scenario left unrun behind a link
// that did not pass says where its chain broke.
std::vector<std::string> reasons(const RunReport& report, const std::vector<detail::Chain>& chains,
                                 const std::vector<Outcome>& outcomes) {
    std::vector<std::string> result(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::optional<ScenarioRecord>& record = report.records[i];
        result[i] = record ? oneLineReason(*record) : notRunReason(report, i);
    }
    for (const detail::Chain& chain : chains) {
        std::optional<std::size_t> brokeAt;
        for (const std::size_t position : chain.positions) {
            if (brokeAt && outcomes[position] == Outcome::NotRun && report.stoppedBy.empty()) {
                result[position] = "not reached: the chain stopped at scenario " +
                                   std::to_string(report.catalogue.items[*brokeAt].scenario_id);
            } else if (!brokeAt && outcomes[position] != Outcome::Passed && outcomes[position] != Outcome::NotRun) {
                brokeAt = position;
            }
        }
    }
    return result;
}

class Page {
public:
    explicit Page(const RunReport& report) : fReport(report) {
        const std::size_t count = report.runError ? 0 : std::min(report.records.size(), report.catalogue.items.size());
        fOutcomes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            fOutcomes.push_back(detail::outcomeOf(report.records[i]));
            ++fCounts[static_cast<std::size_t>(fOutcomes.back())];
        }
        fChains = detail::catalogueChains(shownCatalogue());
        fReasons = reasons(report, fChains, fOutcomes);
    }

    std::string write() {
        fOut.reserve(4096 + fOutcomes.size() * 2048);
        head();
        fOut += "<body><main>";
        summary();
        if (fReport.runError) {
            fOut += "<section class=\"card\"><h2>No scenarios to show</h2><p class=\"reason\">";
            text(*fReport.runError);
            fOut += "</p></section>";
        } else {
            chains();
            scenarios();
            probes();
        }
        fOut += "<footer>Written by the TOVRA SHOP API test bench " TOVRA_VERSION_TEXT
                ". The page is whole in itself: it loads nothing and runs only its own script.</footer>";
        fOut += "</main><script>";
        fOut += detail::pageScript();
        fOut += "</script></body></html>\n";
        return std::move(fOut);
    }

private:
    // The catalogue cut to the scenarios that have a record slot, so that positions agree throughout.
    const TTovraScenarioList& shownCatalogue() {
        if (fReport.catalogue.items.size() == fOutcomes.size()) {
            return fReport.catalogue;
        }
        fCut = fReport.catalogue;
        fCut.items.resize(fOutcomes.size());
        return fCut;
    }

    std::size_t count(Outcome outcome) const { return fCounts[static_cast<std::size_t>(outcome)]; }
    std::size_t notPassed() const { return fOutcomes.size() - count(Outcome::Passed); }

    void text(std::string_view outside) { appendHtmlText(fOut, outside); }

    void head() {
        fOut += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                "<meta http-equiv=\"Content-Security-Policy\" content=\"";
        fOut += detail::pageSecurityPolicy();
        fOut += "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                "<meta name=\"referrer\" content=\"no-referrer\"><title>";
        text("TOVRA SHOP API run, catalogue " + fReport.catalogue.version + ": ");
        fOut += outcomeLine();
        fOut += "</title><style>";
        fOut += detail::pageStyle();
        fOut += "</style></head>";
    }

    std::string outcomeLine() const {
        if (fReport.runError) {
            return "no verdicts";
        }
        const std::size_t total = fOutcomes.size();
        if (total == 0) {
            return "no scenarios";
        }
        if (notPassed() == 0) {
            return total == 1 ? "the scenario passed" : "all " + std::to_string(total) + " scenarios passed";
        }
        return std::to_string(notPassed()) + " of " + std::to_string(total) + " scenarios did not pass";
    }

    void metaRow(std::string_view term, std::string_view value, bool mono) {
        fOut += "<dt>";
        fOut += term;
        fOut += mono ? "</dt><dd class=\"mono\">" : "</dt><dd>";
        if (value.empty()) {
            fOut += "<span class=\"empty\">none</span>";
        } else {
            text(value);
        }
        fOut += "</dd>";
    }

    void summary() {
        fOut += "<header class=\"card\"><div class=\"kicker\">TOVRA SHOP API \u00b7 test run</div>"
                "<div class=\"headline\"><h1>";
        if (fReport.catalogue.version.empty()) {
            fOut += "No catalogue";
        } else {
            fOut += "Catalogue ";
            text(fReport.catalogue.version);
        }
        fOut += "</h1><span class=\"outcome ";
        fOut += notPassed() == 0 && !fReport.runError ? "passed" : "failed";
        fOut += "\">";
        fOut += outcomeLine();
        fOut += "</span></div><dl class=\"meta\">";
        const TimeTexts started = timeTexts(fReport.started);
        metaRow("Catalogue address", fReport.catalogueUrl, true);
        fOut += "<dt>Started</dt><dd><time datetime=\"";
        fOut += started.machine;
        fOut += "\">";
        fOut += started.shown;
        fOut += "</time></dd>";
        metaRow("Prepare URL", fReport.prepareUrl, true);
        metaRow("Duration", durationText(fReport.elapsed), false);
        metaRow("Complete URL", fReport.completeUrl, true);
        metaRow("Service id", fReport.serviceId, false);
        fOut += "</dl><div class=\"totals\">";
        for (const Outcome outcome : {Outcome::Passed, Outcome::Failed, Outcome::Error, Outcome::NotRun}) {
            fOut += "<div class=\"total ";
            fOut += detail::outcomeClass(outcome);
            fOut += "\"><b>";
            fOut += std::to_string(count(outcome));
            fOut += "</b><span class=\"v ";
            fOut += detail::outcomeClass(outcome);
            fOut += "\">";
            fOut += outcome == Outcome::Error ? "errors" : detail::outcomeWord(outcome);
            fOut += "</span></div>";
        }
        fOut += "</div>";
        totalsBar();
        fOut += "</header>";
    }

    // One bar, its parts as wide as their shares of the scenarios.
    void totalsBar() {
        if (fOutcomes.empty()) {
            return;
        }
        static constexpr std::array<const char*, 4> colours = {"#1a7f37", "#cf222e", "#bc4c00", "#afb8c1"};
        fOut += "<svg class=\"bar\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 12\" "
                "preserveAspectRatio=\"none\" role=\"img\" aria-label=\"";
        fOut += outcomeLine();
        fOut += "\">";
        std::size_t before = 0;
        for (std::size_t kind = 0; kind < colours.size(); ++kind) {
            const std::size_t n = fCounts[kind];
            if (n == 0) {
                continue;
            }
            const std::size_t x = before * 1000 / fOutcomes.size();
            const std::size_t end = (before + n) * 1000 / fOutcomes.size();
            before += n;
            fOut += "<rect x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(end - x) +
                    "\" height=\"12\" fill=\"";
            fOut += colours[kind];
            fOut += "\"><title>";
            fOut += std::to_string(n) + " ";
            fOut += kind == 2 ? "errors" : detail::outcomeWord(static_cast<Outcome>(kind));
            fOut += "</title></rect>";
        }
        fOut += "</svg>";
    }

    void chains() {
        std::string graph;
        detail::appendChainGraph(graph, shownCatalogue(), fChains, fOutcomes);
        if (graph.empty()) {
            return;
        }
        fOut += "<section class=\"card\" id=\"chains\"><h2>Chains</h2><div class=\"graph\">";
        fOut += graph;
        fOut += "</div><div class=\"legend\">Each scenario leads on to its successor; a chain stops at the first "
                "link that does not pass, and the scenarios after it are not run. Select a scenario to see its "
                "row.</div></section>";
    }

    void scenarios() {
        fOut += "<section class=\"card\"><h2>Scenarios</h2>"
                "<div class=\"tools\" id=\"tools\" hidden><button type=\"button\" id=\"expand\">Expand all</button>"
                "<button type=\"button\" id=\"collapse\">Collapse all</button><label><input type=\"checkbox\" "
                "id=\"only-not-passed\">Only those that did not pass</label></div><div id=\"scenarios\">"
                "<div class=\"grid thead\"><span></span><span>Id</span><span>Scenario</span><span>Verdict</span>"
                "<span class=\"num\">Time</span><span>Reason</span></div>";
        for (std::size_t i = 0; i < fOutcomes.size(); ++i) {
            row(i);
        }
        fOut += "</div></section>";
    }

    void row(std::size_t position) {
        const TTovrAPIScenario& scenario = fReport.catalogue.items[position];
        const std::optional<ScenarioRecord>& record = fReport.records[position];
        const Outcome outcome = fOutcomes[position];
        const std::string_view kind = detail::outcomeClass(outcome);
        fOut += "<details class=\"sc ";
        fOut += kind;
        fOut += "\" id=\"s-";
        fOut += std::to_string(position);
        fOut += "\" open><summary class=\"grid\"><span class=\"id\">";
        fOut += std::to_string(scenario.scenario_id);
        fOut += "</span><span class=\"name\">";
        text(scenario.scenario_name);
        fOut += "</span><span><span class=\"v ";
        fOut += kind;
        fOut += "\">";
        fOut += detail::outcomeWord(outcome);
        fOut += "</span></span><span class=\"num\">";
        fOut += record ? durationText(record->elapsed) : "\u2013";
        fOut += "</span><span class=\"reason\">";
        text(fReasons[position]);
        fOut += "</span></summary><div class=\"body\">";
        if (!scenario.scenario_desc.empty()) {
            fOut += "<p class=\"desc\">";
            text(scenario.scenario_desc);
            fOut += "</p>";
        }
        if (record) {
            diagnosis(*record);
            activityLog(*record);
        } else {
            fOut += "<p class=\"note\">";
            text(fReasons[position]);
            fOut += ": nothing was sent for this scenario.</p>";
        }
        fOut += "</div></details>";
    }

    // The scenario's diagnosis as the JUnit file's body has it: the comparisons, the exchange, the signed text
    // with the key masked, the curl command.
    void diagnosis(const ScenarioRecord& record) {
        const std::string report = diagnosisReport(record);
        if (report.empty()) {
            return;
        }
        fOut += "<h3>Diagnosis</h3><pre class=\"diag\">\n";
        text(report);
        fOut += "</pre>";
    }

    // The probes, each a row like a scenario's that opens to its pictures and its diagnosis.
    void probes() {
        if (fReport.probes.empty() && fReport.probesNotRun.empty()) {
            return;
        }
        const RunReport::ProbeTotals totals = fReport.probeTotals();
        fOut += "<section class=\"card\" id=\"probes\"><h2>Probes</h2><p class=\"note\">";
        fOut += std::to_string(totals.passed) + " passed, " + std::to_string(totals.failed) + " failed, " +
                std::to_string(totals.notApplicable) +
                " not applicable. The probes made payments of their own (for a staging server, never production) "
                "and never count with the catalogue.</p>";
        if (!fReport.probesNotRun.empty()) {
            fOut += "<p class=\"reason\">The probes did not run: ";
            text(fReport.probesNotRun);
            fOut += "</p>";
        }
        fOut += "<div class=\"grid thead\"><span></span><span>Probe</span><span>Calls</span><span>Verdict</span>"
                "<span class=\"num\">Time</span><span>Reason</span></div>";
        for (const ProbeResult& probe : fReport.probes) {
            probeRow(probe);
        }
        fOut += "</section>";
    }

    void probeRow(const ProbeResult& probe) {
        const Outcome outcome = probe.verdict == ProbeResult::Verdict::Passed   ? Outcome::Passed
                                : probe.verdict == ProbeResult::Verdict::Failed ? Outcome::Failed
                                                                                : Outcome::NotRun;
        const std::string_view kind = detail::outcomeClass(outcome);
        const std::string name(probeName(probe.kind));
        fOut += "<details class=\"sc ";
        fOut += kind;
        fOut += "\" id=\"p-" + name + "\" open><summary class=\"grid\"><span class=\"id\">" + name +
                "</span><span class=\"name\">" + std::to_string(probe.steps.size()) +
                (probe.steps.size() == 1 ? " call" : " calls") + "</span><span><span class=\"v ";
        fOut += kind;
        fOut += "\">";
        // The page's own words, as the scenarios' rows have them: a probe not applicable is not run.
        fOut += probe.verdict == ProbeResult::Verdict::NotApplicable ? std::string_view("not applicable")
                                                                     : detail::outcomeWord(outcome);
        fOut += "</span></span><span class=\"num\">";
        fOut += durationText(probe.elapsed);
        fOut += "</span><span class=\"reason\">";
        text(probe.reason.english);
        fOut += "</span></summary><div class=\"body\">";
        if (probe.kind == ProbeKind::Race && probe.steps.size() > 1) {
            std::vector<detail::TimelineBar> bars;
            for (std::size_t i = 1; i < probe.steps.size(); ++i) {
                const ProbeStep& copy = probe.steps[i];
                const ExchangeTimeline& timeline = copy.exchange.timeline;
                bars.push_back({answerSummary(copy.exchange).english, copy.met, timeline.sent, timeline.firstByte,
                                timeline.answered});
            }
            fOut += "<h3>Timeline of the Completes sent together</h3><div class=\"graph\">";
            detail::appendTimeline(fOut, bars);
            fOut += "</div>";
        }
        if (!probe.latency.empty()) {
            std::vector<detail::LatencyRow> rows;
            for (const LatencyFigures& figures : probe.latency) {
                if (figures.answers > 0) {
                    rows.push_back({figures.url, figures.medianMs, figures.p95Ms, figures.maxMs});
                }
            }
            if (!rows.empty()) {
                fOut += "<h3>Answer times of the whole run</h3><div class=\"graph\">";
                detail::appendLatencyChart(fOut, rows, static_cast<double>(fReport.exchangeTimeLimit.count()) / 2.0);
                fOut += "</div>";
            }
        }
        fOut += "<h3>Diagnosis</h3><pre class=\"diag\">\n";
        for (const std::string& line : probeDiagnosis(probe)) {
            text(line);
            fOut += '\n';
        }
        fOut += "</pre></div></details>";
    }

    void activityLog(const ScenarioRecord& record) {
        fOut += "<h3>Activity log</h3>";
        if (record.log.empty()) {
            fOut += "<p class=\"empty\">no lines</p>";
            return;
        }
        // A line feed right after <pre> is dropped by every parser; this one is there for that, so that a first
        // line of the text's own survives.
        fOut += "<pre class=\"log\">\n";
        text(record.log.text()); // each line followed by its line feed
        fOut += "</pre>";
    }

    const RunReport& fReport;
    std::vector<Outcome> fOutcomes;
    std::array<std::size_t, 4> fCounts{};
    std::vector<detail::Chain> fChains;
    std::vector<std::string> fReasons;
    TTovraScenarioList fCut;
    std::string fOut;
};

} // namespace

std::string htmlPage(const RunReport& report) {
    return Page(report).write();
}

void writeHtmlPageFile(const RunReport& report, const std::filesystem::path& file) {
    const std::string page = htmlPage(report);
    writeFileAtomically(file, [&page](std::ostream& out) { out << page; });
}

} // namespace tovra::report
