// The writers of outside text into reports: a run report made of any texts (catalogue version and address,
// scenario names, log lines, mismatches, errors, what stopped the run, a diagnosis's compared values, exchange and
// signed text) gives a JUnit file that pugixml and libxml2 (as strict as xmllint) both read, made only of characters
// XML 1.0 allows, whose texts read back as printable() makes them (a failure's message is its one-line reason, on
// one line whatever the merchant sent, and its body the whole diagnosis); and a Markdown summary that GitHub's
// cmark-gfm reads as the same texts, with no markup of theirs and the tables whole. The probes' texts (reasons,
// remarks, the calls' fields and the answers, the URLs) go in too.
#include "report/JUnitReport.h"
#include "report/MarkdownSummary.h"
#include "report/ProbeReport.h"
#include "report/ReportText.h"
#include "window/DiagnosisText.h"

#include "fuzz/FuzzSupport.h"
#include "tests/report/MarkdownView.h"
#include "tests/report/StrictXml.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace {

using tovra::fuzz::broken;
using Verdict = tovra::ScenarioRecord::Verdict;

// Whether every character is one XML 1.0 allows, checked apart from the writer's own rule.
bool onlyXmlCharacters(std::string_view text) {
    if (!tovra::fuzz::isValidUtf8(text)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            return false;
        }
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return false;
        }
    }
    return true;
}

std::string joined(const tovra::LogLines& lines) {
    std::string text;
    for (const std::string_view line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// A text as a Markdown cell shows it: printable(), line breaks and tabs as blanks, blanks at the ends trimmed.
std::string asCell(const std::string& text) {
    std::string shown = tovra::report::printable(text);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    shown.erase(0, shown.find_first_not_of(' '));
    shown.erase(shown.find_last_not_of(' ') + 1);
    return shown;
}

// A failed run's diagnosis whose every outside value is the input's: what the merchant answered, what was sent,
// the exchange's address and status line, the answer's body.
tovra::Diagnosis diagnosisFrom(FuzzedDataProvider& input) {
    tovra::Diagnosis diagnosis;
    diagnosis.verdict = tovra::Diagnosis::Verdict::Failed;
    diagnosis.title = input.ConsumeRandomLengthString(40);
    diagnosis.action = "Prepare";
    for (const char* field : {"error", "tovra_trans_id", "merchant_prepare_id"}) {
        tovra::Comparison comparison;
        comparison.field = field;
        comparison.rule = static_cast<tovra::Comparison::Rule>(input.ConsumeIntegralInRange(0, 2));
        comparison.expected = input.ConsumeRandomLengthString(20);
        comparison.received = input.ConsumeRandomLengthString(40);
        comparison.matched = input.ConsumeBool();
        diagnosis.comparisons.push_back(comparison);
    }
    diagnosis.answerErrorNote = input.ConsumeRandomLengthString(40);
    diagnosis.signatureRefused = input.ConsumeBool();
    diagnosis.request = {{"merchant_trans_id", input.ConsumeRandomLengthString(30)},
                         {"sign_time", input.ConsumeRandomLengthString(20)}};
    tovra::SignatureDiagnosis signature;
    signature.pieces = {{"merchant_trans_id", diagnosis.request[0].value}, {"secret_key", "<secret key: 6 characters>"}};
    signature.signTime = diagnosis.request[1].value;
    signature.digest = input.ConsumeRandomLengthString(32);
    diagnosis.signature = signature;
    if (input.ConsumeBool()) {
        tovra::HttpExchange exchange;
        exchange.method = "POST";
        exchange.httpVersion = "HTTP/1.0";
        exchange.url = "http://127.0.0.1:1/" + input.ConsumeRandomLengthString(20);
        exchange.peer = "127.0.0.1:1";
        exchange.requestBody = input.ConsumeRandomLengthString(60);
        exchange.requestSent = true;
        exchange.requestHeaders = {{"User-Agent", "bench"}, {"Content-Type", "application/x-www-form-urlencoded"}};
        exchange.status = 200;
        exchange.statusLine = "HTTP/1.1 200 " + input.ConsumeRandomLengthString(20);
        exchange.responseBody = input.ConsumeRandomLengthString(80);
        if (input.ConsumeBool()) {
            exchange.failure = tovra::ExchangeFailure::NotJson;
            exchange.failureMessage = "not JSON";
        }
        diagnosis.exchange = exchange;
    }
    return diagnosis;
}

tovra::report::RunReport reportFrom(FuzzedDataProvider& input) {
    tovra::report::RunReport report;
    report.catalogue.version = input.ConsumeRandomLengthString(40);
    report.catalogueUrl = input.ConsumeRandomLengthString(40);
    if (input.ConsumeBool()) {
        report.stoppedBy = input.ConsumeRandomLengthString(40);
    }
    if (input.ConsumeIntegralInRange(0, 9) == 0) {
        report.runError = input.ConsumeRandomLengthString(80);
    }
    const std::size_t scenarios = input.ConsumeIntegralInRange<std::size_t>(0, 6);
    for (std::size_t i = 0; i < scenarios; ++i) {
        tovra::TTovrAPIScenario scenario;
        scenario.scenario_id = input.ConsumeIntegral<std::int32_t>();
        scenario.scenario_name = input.ConsumeRandomLengthString(60);
        report.catalogue.items.push_back(scenario);
        const int kind = input.ConsumeIntegralInRange(0, 3);
        if (kind == 3) {
            report.records.emplace_back();
            continue;
        }
        tovra::ScenarioRecord record;
        record.position = i;
        record.verdict = kind == 0 ? Verdict::Passed : kind == 1 ? Verdict::Failed : Verdict::Error;
        for (int line = input.ConsumeIntegralInRange(0, 3); line > 0; --line) {
            record.log.push_back(input.ConsumeRandomLengthString(80));
        }
        if (record.verdict == Verdict::Failed) {
            record.mismatches.push_back(input.ConsumeRandomLengthString(60));
        } else if (record.verdict == Verdict::Error) {
            record.error = input.ConsumeRandomLengthString(60);
        }
        if (record.verdict == Verdict::Failed && input.ConsumeBool()) {
            record.diagnosis = std::make_shared<const tovra::Diagnosis>(diagnosisFrom(input));
        }
        report.records.push_back(record);
    }
    const std::size_t probes = input.ConsumeIntegralInRange<std::size_t>(0, 3);
    const std::vector<tovra::ProbeKind> kinds = tovra::everyProbe();
    for (std::size_t i = 0; i < probes; ++i) {
        tovra::ProbeResult probe;
        probe.kind = kinds[input.ConsumeIntegralInRange<std::size_t>(0, kinds.size() - 1)];
        const int verdict = input.ConsumeIntegralInRange(0, 2);
        probe.verdict = verdict == 0   ? tovra::ProbeResult::Verdict::Passed
                        : verdict == 1 ? tovra::ProbeResult::Verdict::Failed
                                       : tovra::ProbeResult::Verdict::NotApplicable;
        probe.reason.english = input.ConsumeRandomLengthString(60);
        probe.tovraTransId = input.ConsumeRandomLengthString(20);
        if (input.ConsumeBool()) {
            probe.advisories.push_back({input.ConsumeRandomLengthString(40), ""});
        }
        for (int step = input.ConsumeIntegralInRange(0, 3); step > 0; --step) {
            tovra::ProbeStep made;
            made.title.english = input.ConsumeRandomLengthString(20);
            made.call = tovra::formCall(input.ConsumeRandomLengthString(20), {input.ConsumeRandomLengthString(40)});
            made.exchange.response.status = input.ConsumeBool() ? 200 : 0;
            made.exchange.response.error_msg = input.ConsumeRandomLengthString(30);
            made.exchange.statusLine = input.ConsumeRandomLengthString(20);
            made.exchange.answer.json = input.ConsumeRandomLengthString(60);
            made.exchange.answer.error = input.ConsumeRandomLengthString(8);
            made.exchange.jsonObject = input.ConsumeBool();
            made.met = input.ConsumeBool();
            probe.steps.push_back(made);
        }
        if (probe.kind == tovra::ProbeKind::Latency) {
            for (int url = input.ConsumeIntegralInRange(0, 2); url > 0; --url) {
                tovra::LatencyFigures figures;
                figures.url = input.ConsumeRandomLengthString(30);
                figures.answers = input.ConsumeIntegralInRange<std::size_t>(0, 3);
                figures.maxMs = input.ConsumeFloatingPointInRange<double>(0, 1e6);
                probe.latency.push_back(figures);
            }
        }
        report.probes.push_back(probe);
    }
    return report;
}

void checkJUnit(const tovra::report::RunReport& report) {
    std::ostringstream out;
    tovra::report::writeJUnit(report, out);
    const std::string text = out.str();
    if (!onlyXmlCharacters(text)) {
        broken("the JUnit file holds a character XML 1.0 forbids", text);
    }
    if (const std::optional<std::string> problem = tovra::test::xmlProblem(text)) {
        broken("libxml2 refuses the JUnit file: " + *problem, text);
    }
    pugi::xml_document document;
    // Whitespace-only text (a log of empty lines) is text too.
    if (!document.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) {
        broken("pugixml refuses the JUnit file", text);
    }
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    if (tovra::report::printable(report.catalogueUrl) !=
        suite.child("properties")
            .find_child_by_attribute("property", "name", "catalogue.url")
            .attribute("value")
            .value()) {
        broken("the catalogue's address does not read back", text);
    }
    std::size_t position = 0;
    for (const pugi::xml_node testcase : suite.children("testcase")) {
        if (report.runError) {
            if (tovra::report::printable(*report.runError) != testcase.child("error").attribute("message").value()) {
                broken("the run's error does not read back", text);
            }
            continue;
        }
        if (position >= report.records.size()) {
            broken("more test cases than scenarios", text);
        }
        const tovra::TTovrAPIScenario& scenario = report.catalogue.items[position];
        if (tovra::report::printable(std::to_string(scenario.scenario_id) + " " + scenario.scenario_name) !=
            testcase.attribute("name").value()) {
            broken("a scenario's name does not read back", text);
        }
        const std::optional<tovra::ScenarioRecord>& record = report.records[position];
        if (record && tovra::report::printable(joined(record->log)) != testcase.child("system-out").text().get()) {
            broken("a scenario's log does not read back", text);
        }
        if (record && record->verdict == Verdict::Error &&
            tovra::report::printable(record->error) != testcase.child("error").text().get()) {
            broken("a scenario's error does not read back", text);
        }
        if (record && record->verdict == Verdict::Failed) {
            const std::string reason = tovra::report::oneLineReason(*record);
            if (record->diagnosis && reason.find('\n') != std::string::npos) {
                broken("a diagnosis's one-line reason spans lines", reason);
            }
            if (tovra::report::printable(reason) != testcase.child("failure").attribute("message").value() ||
                tovra::report::printable(tovra::report::diagnosisReport(*record)) !=
                    testcase.child("failure").text().get()) {
                broken("a scenario's failure does not read back", text);
            }
        }
        ++position;
    }
    if (!report.runError && position != report.records.size()) {
        broken("fewer test cases than scenarios", text);
    }
    if (report.runError) {
        return;
    }
    const pugi::xml_node probes = suite.next_sibling("testsuite");
    if (report.probes.empty() != !probes) {
        broken("a probes testsuite without probes, or probes without one", text);
    }
    std::size_t probe = 0;
    for (const pugi::xml_node testcase : probes.children("testcase")) {
        if (probe >= report.probes.size()) {
            broken("more probe test cases than probes", text);
        }
        const tovra::ProbeResult& result = report.probes[probe++];
        if (result.verdict == tovra::ProbeResult::Verdict::Failed &&
            tovra::report::printable(result.reason.english) != testcase.child("failure").attribute("message").value()) {
            broken("a probe's reason does not read back", text);
        }
    }
    if (probe != report.probes.size()) {
        broken("fewer probe test cases than probes", text);
    }
}

void checkMarkdown(const tovra::report::RunReport& report) {
    std::ostringstream out;
    tovra::report::writeMarkdownSummary(report, out);
    const std::string text = out.str();
    if (!tovra::fuzz::isValidUtf8(text)) {
        broken("the Markdown summary is not UTF-8", text);
    }
    const tovra::test::MarkdownView view = tovra::test::readMarkdown(text);
    if (!view.unexpected.empty()) {
        broken("the Markdown summary holds markup of the texts': " + view.unexpected.front(), text);
    }
    if (report.runError) {
        return;
    }
    // The scenarios' table, then the probes' and the answer times', each with its header row.
    std::size_t probeRows = report.probes.empty() ? 0 : report.probes.size() + 1;
    const tovra::ProbeResult* latency = tovra::report::latencyResult(report);
    if (latency != nullptr && !latency->latency.empty()) {
        probeRows += latency->latency.size() + 1;
    }
    if (view.tableRows.size() != report.records.size() + 1 + probeRows) {
        broken("the tables do not hold one row per scenario and per probe", text);
    }
    for (std::size_t i = 0; i < report.probes.size(); ++i) {
        const std::vector<std::string>& row = view.tableRows[report.records.size() + 2 + i];
        if (row.size() != 4 || row[0] != tovra::probeName(report.probes[i].kind)) {
            broken("a probe's row does not show its name", text);
        }
    }
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const std::vector<std::string>& row = view.tableRows[i + 1];
        if (row.size() != 4 || row[3] != asCell(report.catalogue.items[i].scenario_name)) {
            broken("a scenario's row does not show its name", text);
        }
    }
    const tovra::report::RunReport::Totals totals = report.totals();
    if (view.listItems.size() != totals.failed + totals.errors + report.probeTotals().failed) {
        broken("the failures are not one list item each", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const tovra::report::RunReport report = reportFrom(input);
    checkJUnit(report);
    checkMarkdown(report);
    return 0;
}
