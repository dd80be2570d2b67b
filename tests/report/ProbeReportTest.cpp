// The probes in every report of a run: their own JUnit testsuite, the console's table, answer times and
// diagnoses, the Markdown summary and the page, whatever the merchant's answers hold; and never a change to what
// the catalogue's totals say.
#include "report/ConsoleSummary.h"
#include "report/HtmlPage.h"
#include "report/JUnitReport.h"
#include "report/MarkdownSummary.h"
#include "report/ProbeReport.h"

#include "client/CurlCommand.h"
#include "report/RunCollector.h"
#include "tests/report/ReportFixtures.h"
#include "tests/report/SampleReports.h"
#include "tests/report/StrictXml.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using Verdict = ProbeResult::Verdict;

// An answer to one copy of the race: 200, JSON, the error and confirm id given, the body holding hostile text.
ProbeExchange answer(const std::string& error, const std::string& confirmId, double at) {
    ProbeExchange exchange;
    exchange.url = "http://127.0.0.1:1/complete";
    exchange.response.status = 200;
    exchange.response.success = true;
    exchange.statusLine = "HTTP/1.1 200 OK";
    exchange.jsonObject = true;
    exchange.answer.error = error;
    exchange.answer.error_note = hostileText;
    exchange.answer.merchant_confirm_id = confirmId;
    exchange.answer.json = "{\"error\":" + error + ",\"error_note\":\"" + hostileText + "\"}";
    exchange.timeline = {0.05 * at, at, at + 0.1};
    return exchange;
}

ProbeStep stepOf(const std::string& title, ProbeExchange exchange, bool met) {
    ProbeStep step;
    step.title = {title, title};
    step.call = formCall("http://127.0.0.1:1/complete", {"tovra_trans_id=917000000000001", "amount=" + hostileText});
    step.signedText = "917000000000001<secret key: 6 characters>";
    step.signature = "0123456789abcdef0123456789abcdef";
    step.exchange = std::move(exchange);
    step.expected = {"error 0 in one copy", "error 0 в одной копии"};
    step.met = met;
    return step;
}

// A failed race (two confirm ids), a retry not applicable, a latency with a slow URL.
std::vector<ProbeResult> sampleProbes() {
    ProbeResult race;
    race.kind = ProbeKind::Race;
    race.verdict = Verdict::Failed;
    race.reason = {"double fulfilment: 2 of the 3 Completes succeeded " + hostileText, "двойное исполнение"};
    race.tovraTransId = "917000000000001";
    race.order = {"ORDER-1", "15000"};
    race.steps = {stepOf("Prepare", answer("0", "", 1.5), true), stepOf("Complete 1 / 3", answer("0", "7", 2), true),
                  stepOf("Complete 2 / 3", answer("0", "8", 3), false),
                  stepOf("Complete 3 / 3", answer("-107", "7", 4), true)};
    race.elapsed = std::chrono::milliseconds(12);

    ProbeResult retry;
    retry.kind = ProbeKind::Retry;
    retry.verdict = Verdict::NotApplicable;
    retry.reason = {"the merchant refused the probe's own Prepare (ORDER-1, 15000): error -104", "мерчант отклонил"};
    retry.tovraTransId = "917000000000002";
    retry.steps = {stepOf("Prepare", answer("-104", "", 1), false)};

    ProbeResult latency;
    latency.kind = ProbeKind::Latency;
    latency.reason = {"figures", "цифры"};
    latency.latency = {{"http://127.0.0.1:1/prepare", 4, 0, 1.25, 2.5, 3.75, false},
                       {"http://127.0.0.1:1/complete", 5, 1, 12, 40000, 40000, true}};
    latency.advisories = {{"the slowest answer from http://127.0.0.1:1/complete took 40 s", "самый медленный"}};
    return {race, retry, latency};
}

report::RunReport reportWithProbes() {
    report::RunReport report = awkwardReport();
    report.probes = sampleProbes();
    report.exchangeTimeLimit = std::chrono::seconds(60);
    return report;
}

TEST(ProbeReport, JUnitHasTheProbesAsASuiteOfTheirOwnAndCountsBoth) {
    std::ostringstream out;
    report::writeJUnit(reportWithProbes(), out);
    const std::string text = out.str();
    EXPECT_EQ(xmlProblem(text), std::nullopt);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    const pugi::xml_node suites = document.child("testsuites");
    // The catalogue's four and the three probes.
    EXPECT_EQ(suites.attribute("tests").as_int(), 7);
    EXPECT_EQ(suites.attribute("failures").as_int(), 2);
    EXPECT_EQ(suites.attribute("errors").as_int(), 1);
    EXPECT_EQ(suites.attribute("skipped").as_int(), 2);
    const pugi::xml_node catalogue = suites.child("testsuite");
    EXPECT_EQ(catalogue.attribute("tests").as_int(), 4);
    EXPECT_EQ(catalogue.attribute("failures").as_int(), 1);
    const pugi::xml_node probes = catalogue.next_sibling("testsuite");
    ASSERT_TRUE(probes);
    EXPECT_STREQ(probes.attribute("name").value(), "TOVRA SHOP API probes");
    EXPECT_EQ(probes.attribute("tests").as_int(), 3);
    EXPECT_EQ(probes.attribute("failures").as_int(), 1);
    EXPECT_EQ(probes.attribute("skipped").as_int(), 1);

    const pugi::xml_node race = probes.find_child_by_attribute("testcase", "name", "race");
    EXPECT_STREQ(race.attribute("classname").value(), "tovra.probes");
    EXPECT_STREQ(race.attribute("time").value(), "0.012");
    EXPECT_THAT(race.child("failure").attribute("message").value(), HasSubstr("double fulfilment: 2 of the 3"));
    // The diagnosis: the timeline of the three copies, the copy that broke the rule marked.
    const std::string failure = race.child("failure").text().get();
    EXPECT_THAT(failure, AllOf(HasSubstr("2-4. 3 identical Completes released together: 2 as required, 1 not"),
                               HasSubstr("timeline in ms from the release"),
                               HasSubstr("merchant_confirm_id 8  NOT as required"),
                               HasSubstr("<secret key: 6 characters>")));
    const pugi::xml_node retry = probes.find_child_by_attribute("testcase", "name", "retry");
    EXPECT_THAT(retry.child("skipped").attribute("message").value(),
                HasSubstr("not applicable: the merchant refused the probe's own Prepare"));
    const pugi::xml_node latency = probes.find_child_by_attribute("testcase", "name", "latency");
    EXPECT_THAT(latency.child("system-out").text().get(),
                HasSubstr("http://127.0.0.1:1/complete: median 12 ms, 95th percentile 40000 ms, max 40000 ms over 5 "
                          "answers (1 failed or given up); SLOW"));
}

// A call that did not get what the probe required comes with the curl command that sends it again; one that did,
// and the race's copies, which no single command can send together, come without.
TEST(ProbeReport, ACallNotAsRequiredComesWithItsCurlCommand) {
    const std::vector<ProbeResult> probes = sampleProbes();
    const auto curlLines = [](const ProbeResult& probe) {
        std::vector<std::string> found;
        for (const std::string& line : report::probeDiagnosis(probe)) {
            if (line.find("curl: ") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    };
    const std::vector<std::string> retry = curlLines(probes[1]);
    ASSERT_EQ(retry.size(), 1u);
    EXPECT_EQ(retry[0], "     curl: " + curlCommand(probes[1].steps[0].call));
    EXPECT_THAT(retry[0], AllOf(HasSubstr("curl -q --noproxy '*' --globoff --http1.0 --user-agent "),
                                HasSubstr("--url http://127.0.0.1:1/complete")));
    EXPECT_THAT(retry[0], Not(HasSubstr("<secret key")));
    EXPECT_TRUE(curlLines(probes[0]).empty());
}

TEST(ProbeReport, TheConsoleShowsTheTableTheAnswerTimesAndEachFailedProbesDiagnosis) {
    std::ostringstream out;
    report::writeSummary(reportWithProbes(), out, false);
    const std::string text = out.str();
    // The catalogue's totals as without probes.
    EXPECT_THAT(text, HasSubstr("4 scenarios: 1 passed, 1 failed, 1 errors, 1 not run"));
    EXPECT_THAT(text, HasSubstr("3 probes: 1 passed, 1 failed, 1 not applicable"));
    EXPECT_THAT(text, HasSubstr("  race       FAILED           0.012 s  double fulfilment"));
    EXPECT_THAT(text, HasSubstr("  http://127.0.0.1:1/prepare: median 1.25 ms, 95th percentile 2.50 ms, max 3.75 ms "
                                "over 4 answers\n"));
    EXPECT_THAT(text, HasSubstr("  warning: the slowest answer from http://127.0.0.1:1/complete took 40 s\n"));
    EXPECT_THAT(text, HasSubstr("Probe failures and probes not applicable:\n  race: FAILED: "));
    EXPECT_THAT(text, HasSubstr("  retry: not applicable: "));
    // Outside text is made printable: no control character reaches the terminal.
    EXPECT_THAT(text, Not(HasSubstr("\x01")));
}

TEST(ProbeReport, MarkdownAndThePageShowTheProbesAsText) {
    std::ostringstream markdown;
    report::writeMarkdownSummary(reportWithProbes(), markdown);
    EXPECT_THAT(markdown.str(), AllOf(HasSubstr("### Probes: 1 passed, 1 failed, 1 not applicable"),
                                      HasSubstr("| race | **FAILED** | 0.012 s | double fulfilment"),
                                      HasSubstr("- **FAILED** probe race: double fulfilment"),
                                      HasSubstr("| 40000 ms **slow** | 5 | 1 |"), Not(HasSubstr("<script>"))));

    const std::string page = report::htmlPage(reportWithProbes());
    EXPECT_THAT(page, AllOf(HasSubstr("id=\"probes\""), HasSubstr("id=\"p-race\""),
                            HasSubstr("Timeline of the Completes sent together"),
                            HasSubstr("Answer times of the whole run"), Not(HasSubstr("<script>document"))));
}

TEST(ProbeReport, TheCollectorHandsTheLastProbesToThePage) {
    report::RunCollector collector;
    collector.probesFinished(sampleProbes());
    collector.probesFinished({sampleProbes().front()});
    const report::RunReport report = collector.report({}, {});
    ASSERT_EQ(report.probes.size(), 1u);
    EXPECT_EQ(report.probes[0].kind, ProbeKind::Race);
    EXPECT_THAT(report::htmlPage(report), HasSubstr("id=\"p-race\""));
}

} // namespace
} // namespace tovra::test
