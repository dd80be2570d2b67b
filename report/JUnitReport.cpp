#include "report/JUnitReport.h"

#include "report/AtomicFile.h"
#include "report/ProbeReport.h"
#include "report/XmlWriter.h"

#include <string>

namespace tovra::report {
namespace {

using Verdict = ScenarioRecord::Verdict;

// The counts that a testsuites or testsuite element carries.
struct Counts {
    explicit Counts(const RunReport::Totals& totals)
        : tests(std::to_string(totals.tests())), failures(std::to_string(totals.failed)),
          errors(std::to_string(totals.errors)), skipped(std::to_string(totals.notRun)) {}
    // The probes: a probe that could not run is skipped.
    explicit Counts(const RunReport::ProbeTotals& totals)
        : tests(std::to_string(totals.probes())), failures(std::to_string(totals.failed)), errors("0"),
          skipped(std::to_string(totals.notApplicable)) {}
    // Both suites together.
    Counts(const RunReport::Totals& catalogue, const RunReport::ProbeTotals& probes)
        : tests(std::to_string(catalogue.tests() + probes.probes())),
          failures(std::to_string(catalogue.failed + probes.failed)), errors(std::to_string(catalogue.errors)),
          skipped(std::to_string(catalogue.notRun + probes.notApplicable)) {}
    std::string tests;
    std::string failures;
    std::string errors;
    std::string skipped;
};

void openWithCounts(XmlWriter& xml, std::string_view element, std::string_view name, const Counts& counts,
                    const std::string& time) {
    xml.open(element, {{"name", name},
                       {"tests", counts.tests},
                       {"failures", counts.failures},
                       {"errors", counts.errors},
                       {"skipped", counts.skipped},
                       {"time", time}});
}

// The probes' own testsuite: a testcase per probe ("race", ...) with a failure (the one-line reason as its
// message, the diagnosis as its text) or skipped (not applicable, and why), and the diagnosis as system-out.
void writeProbes(XmlWriter& xml, const RunReport& report) {
    std::chrono::steady_clock::duration total{};
    for (const ProbeResult& probe : report.probes) {
        total += probe.elapsed;
    }
    openWithCounts(xml, "testsuite", "TOVRA SHOP API probes", Counts(report.probeTotals()), seconds(total));
    for (const ProbeResult& probe : report.probes) {
        const std::vector<std::string> diagnosis = probeDiagnosis(probe);
        xml.open("testcase",
                 {{"classname", "tovra.probes"}, {"name", probeName(probe.kind)}, {"time", seconds(probe.elapsed)}});
        if (probe.verdict == ProbeResult::Verdict::Failed) {
            xml.linesElement("failure", diagnosis, {{"type", "probe"}, {"message", probe.reason.english}});
        } else if (probe.verdict == ProbeResult::Verdict::NotApplicable) {
            xml.empty("skipped", {{"message", "not applicable: " + probe.reason.english}});
        }
        xml.linesElement("system-out", diagnosis);
        xml.close();
    }
    xml.close();
}

void writeScenario(XmlWriter& xml, const RunReport& report, std::size_t position) {
    const TTovrAPIScenario& scenario = report.catalogue.items.at(position);
    const std::optional<ScenarioRecord>& record = report.records[position];
    const std::string name = scenarioTitle(scenario);
    const std::string time = record ? seconds(record->elapsed) : "0.000";
    xml.open("testcase", {{"classname", "tovra.catalogue"}, {"name", name}, {"time", time}});
    if (!record) {
        xml.empty("skipped", {{"message", notRunReason(report, position)}});
        xml.close();
        return;
    }
    // The message is the one-line reason; the body the whole diagnosis, from the same record.
    if (record->verdict == Verdict::Failed) {
        xml.textElement("failure", diagnosisReport(*record),
                        {{"type", "mismatch"}, {"message", oneLineReason(*record)}});
    } else if (record->verdict == Verdict::Error) {
        xml.textElement("error", diagnosisReport(*record), {{"type", "error"}, {"message", oneLineReason(*record)}});
    }
    xml.linesElement("system-out", record->log);
    xml.close();
}

} // namespace

void writeJUnit(const RunReport& report, std::ostream& out) {
    const RunReport::Totals totals = report.totals();
    const std::string time = seconds(report.elapsed);
    const std::string suiteName = "TOVRA SHOP API catalogue" +
                                  (report.catalogue.version.empty() ? std::string() : " " + report.catalogue.version);
    XmlWriter xml(out);
    openWithCounts(xml, "testsuites", "tovra-run", Counts(totals, report.probeTotals()), time);
    openWithCounts(xml, "testsuite", suiteName, Counts(totals), time);
    xml.open("properties");
    xml.empty("property", {{"name", "catalogue.version"}, {"value", report.catalogue.version}});
    xml.empty("property", {{"name", "catalogue.url"}, {"value", report.catalogueUrl}});
    xml.close();
    if (report.runError) {
        xml.open("testcase", {{"classname", "tovra.run"}, {"name", "tovra-run"}, {"time", time}});
        xml.textElement("error", *report.runError, {{"type", "error"}, {"message", *report.runError}});
        xml.close();
    } else {
        for (std::size_t i = 0; i < report.records.size(); ++i) {
            writeScenario(xml, report, i);
        }
    }
    if (!report.probes.empty()) {
        xml.close(); // the catalogue's testsuite
        writeProbes(xml, report);
    }
}

void writeJUnitFile(const RunReport& report, const std::filesystem::path& file) {
    writeFileAtomically(file, [&report](std::ostream& out) { writeJUnit(report, out); });
}

} // namespace tovra::report
