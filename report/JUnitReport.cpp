#include "report/JUnitReport.h"

#include "report/AtomicFile.h"
#include "report/XmlWriter.h"

#include <string>

namespace tovra::report {
namespace {

using Verdict = ScenarioRecord::Verdict;

// The counts that both the testsuites and the testsuite element carry.
struct Counts {
    explicit Counts(const RunReport::Totals& totals)
        : tests(std::to_string(totals.tests())), failures(std::to_string(totals.failed)),
          errors(std::to_string(totals.errors)), skipped(std::to_string(totals.notRun)) {}
    std::string tests;
    std::string failures;
    std::string errors;
    std::string skipped;
};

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
    const Counts counts(report.totals());
    const std::string time = seconds(report.elapsed);
    const std::string suiteName = "TOVRA SHOP API catalogue" +
                                  (report.catalogue.version.empty() ? std::string() : " " + report.catalogue.version);
    XmlWriter xml(out);
    const auto withCounts = [&](std::string_view element, std::string_view name) {
        xml.open(element, {{"name", name},
                           {"tests", counts.tests},
                           {"failures", counts.failures},
                           {"errors", counts.errors},
                           {"skipped", counts.skipped},
                           {"time", time}});
    };
    withCounts("testsuites", "tovra-run");
    withCounts("testsuite", suiteName);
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
}

void writeJUnitFile(const RunReport& report, const std::filesystem::path& file) {
    writeFileAtomically(file, [&report](std::ostream& out) { writeJUnit(report, out); });
}

} // namespace tovra::report
