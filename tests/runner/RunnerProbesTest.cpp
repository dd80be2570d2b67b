// tovra-run with the probes, in process, against the sandbox's payment system and its reference merchant, correct
// or with one of the faults only probes show: verdicts, exit codes, the output's diagnoses, the JUnit probe suite
// read back, the Markdown summary and the page, and the user's wrong values.
#include "tests/runner/RunnerFixture.h"

#include "tests/support/CaseName.h"
#include "tests/support/ProbeFaultCases.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// A testcase of the probes' testsuite.
struct ProbeCase {
    std::string verdict; // "passed", "failure" or "skipped"
    std::string message; // the failure's or the skip's
    std::string failureText;
    std::string systemOut;
};

// The probes' testsuite of a JUnit document by probe name, and the names in document order.
struct ProbeSuite {
    pugi::xml_node node;
    std::map<std::string, ProbeCase> cases;
    std::vector<std::string> names;
};

ProbeSuite probeSuite(const pugi::xml_document& document) {
    ProbeSuite suite;
    for (const pugi::xml_node node : document.child("testsuites").children("testsuite")) {
        if (std::string(node.attribute("name").value()) == "TOVRA SHOP API probes") {
            suite.node = node;
        }
    }
    for (const pugi::xml_node testcase : suite.node.children("testcase")) {
        EXPECT_STREQ(testcase.attribute("classname").value(), "tovra.probes");
        ProbeCase c;
        const pugi::xml_node failure = testcase.child("failure");
        const pugi::xml_node skipped = testcase.child("skipped");
        c.verdict = failure ? "failure" : skipped ? "skipped" : "passed";
        c.message = failure ? failure.attribute("message").value() : skipped.attribute("message").value();
        c.failureText = failure.text().get();
        c.systemOut = testcase.child("system-out").text().get();
        const std::string name = testcase.attribute("name").value();
        suite.names.push_back(name);
        suite.cases[name] = c;
    }
    return suite;
}
// The suite's node lives in the document: a document that goes with the statement would leave it dangling.
ProbeSuite probeSuite(const pugi::xml_document&& document) = delete;

std::vector<std::string> allProbeNames() {
    std::vector<std::string> names;
    for (const ProbeKind kind : everyProbe()) {
        names.emplace_back(probeName(kind));
    }
    return names;
}

using RunnerProbes = RunnerFixture;

class RunnerProbeFault : public RunnerFixture, public ::testing::WithParamInterface<ProbeFaultCase> {};

TEST_P(RunnerProbeFault, FailsExactlyItsProbeWithADiagnosisAndExitsOne) {
    const ProbeFaultCase& c = GetParam();
    startPeers(c.faults());
    const auto summary = dir.path() / "summary.md";
    const auto page = dir.path() / "page.html";
    const RunResult result = runAgainstSandbox(
        {"--probes-only", "--timeout", "10", "--summary-markdown", summary.string(), "--html", page.string()});
    EXPECT_EQ(result.exitCode, c.caughtBy ? runner::ExitCode::ScenarioFailed : runner::ExitCode::Passed)
        << result.out << result.err;

    const pugi::xml_document document = junit();
    const ProbeSuite suite = probeSuite(document);
    ASSERT_TRUE(suite.node) << "no probes testsuite";
    EXPECT_EQ(suite.names, allProbeNames());
    EXPECT_EQ(suite.node.attribute("tests").as_int(), 6);
    EXPECT_EQ(suite.node.attribute("failures").as_int(), c.caughtBy ? 1 : 0);
    const pugi::xml_node all = document.child("testsuites");
    EXPECT_EQ(all.attribute("tests").as_ullong(), 6 + sandbox::sandboxCatalogue().items.size());
    EXPECT_EQ(all.attribute("failures").as_int(), c.caughtBy ? 1 : 0);
    for (const auto& [name, probe] : suite.cases) {
        const bool caught = c.caughtBy && probeName(*c.caughtBy) == name;
        EXPECT_EQ(probe.verdict, caught ? "failure" : "passed") << name << ": " << probe.systemOut;
        // Every probe's diagnosis opens with its verdict; each call is told with what went and what came.
        EXPECT_THAT(probe.systemOut, HasSubstr(name + ": " + (caught ? "FAILED" : "passed"))) << name;
        if (name != "latency") {
            EXPECT_THAT(probe.systemOut, AllOf(HasSubstr("sent: POST " + prepareUrl), HasSubstr("came back: "),
                                               HasSubstr("<secret key: ")))
                << name;
            EXPECT_THAT(probe.systemOut, Not(HasSubstr(account.secretKey))) << name;
        }
        if (caught) {
            EXPECT_THAT(probe.message, Not(IsEmpty()));
            EXPECT_THAT(probe.failureText, HasSubstr(probe.message));
            EXPECT_THAT(probe.failureText, HasSubstr("NOT as required"));
        }
    }
    // The catalogue was left alone: its scenarios are skipped, none failed.
    for (const JUnitCase& scenario : junitCases(document)) {
        EXPECT_EQ(scenario.verdict, "skipped") << scenario.name;
    }

    EXPECT_THAT(result.out, HasSubstr("6 probes: " + std::to_string(c.caughtBy ? 5 : 6) + " passed, " +
                                      std::to_string(c.caughtBy ? 1 : 0) + " failed, 0 not applicable"));
    EXPECT_THAT(result.out, HasSubstr("Answer times of the whole run (catalogue and probes):\n  " + prepareUrl +
                                      ": median "));
    const std::string markdown = TempDir::read(summary);
    EXPECT_THAT(markdown, HasSubstr("### Probes: "));
    const std::string html = TempDir::read(page);
    EXPECT_THAT(html, AllOf(HasSubstr("id=\"probes\""), HasSubstr("id=\"p-race\""), HasSubstr("Answer times")));
    if (c.caughtBy) {
        const std::string name(probeName(*c.caughtBy));
        EXPECT_THAT(result.out, HasSubstr("Probe failures and probes not applicable:\n  " + name + ": FAILED: "));
        EXPECT_THAT(markdown, HasSubstr("- **FAILED** probe " + name + ": "));
    } else {
        EXPECT_THAT(result.out, Not(HasSubstr("Probe failures")));
        EXPECT_THAT(markdown, Not(HasSubstr("### Failures")));
    }
    if (c.caughtBy == ProbeKind::Race) {
        // Double fulfilment, shown with the timeline of the ten Completes.
        EXPECT_THAT(suite.cases.at("race").message, HasSubstr("double fulfilment"));
        EXPECT_THAT(result.out, HasSubstr("timeline in ms from the release"));
        EXPECT_THAT(html, HasSubstr("Timeline of the Completes sent together"));
    }
    if (c.caughtBy == ProbeKind::Retry) {
        // The slow Complete also passes half the time limit of 10 s: not yet, at 3 s. No warning.
        EXPECT_THAT(result.out, Not(HasSubstr("warning: the slowest answer")));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, RunnerProbeFault, ::testing::ValuesIn(kProbeFaults), CaseName());

TEST_F(RunnerProbes, AfterTheCatalogueAFailedProbeLeavesTheScenariosPassedAndTheReportGoes) {
    sandbox::MerchantFaults faults;
    faults.crashOnMissingField = true;
    startPeers(faults);
    const RunResult result = runAgainstSandbox({"--probes", "malformed,latency", "--report"});
    // The report is the catalogue's alone: it registers; the failed probe still makes the run fail.
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed) << result.err;
    EXPECT_THAT(paymentSystem->reports(), SizeIs(1));
    EXPECT_THAT(result.out, HasSubstr("The report was registered."));
    const std::size_t total = sandbox::sandboxCatalogue().items.size();
    EXPECT_THAT(result.out, HasSubstr(std::to_string(total) + " scenarios: " + std::to_string(total) + " passed"));
    const pugi::xml_document document = junit();
    for (const JUnitCase& scenario : junitCases(document)) {
        EXPECT_EQ(scenario.verdict, "passed") << scenario.name;
    }
    const ProbeSuite suite = probeSuite(document);
    EXPECT_THAT(suite.names, ElementsAre("malformed", "latency"));
    EXPECT_EQ(suite.cases.at("malformed").verdict, "failure");
    EXPECT_THAT(suite.cases.at("malformed").message, HasSubstr("500"));
    // The latency figures take in the catalogue's calls as well as the probe's.
    EXPECT_THAT(suite.cases.at("latency").systemOut, HasSubstr(completeUrl + ": median "));
}

TEST_F(RunnerProbes, EachProbeTakesTheNextOrderGivenAndARefusedPrepareIsNotApplicable) {
    startPeers();
    const RunResult result =
        runAgainstSandbox({"--probes-only", "--probes", "race,retry,order", "--race", "3", "--probe-order", "ORDER-2",
                           "--probe-order", "NO-SUCH-ORDER", "--probe-amount", "27500.50", "--probe-amount", "1"});
    // Not applicable is no failure.
    EXPECT_EQ(result.exitCode, runner::ExitCode::Passed) << result.out << result.err;
    const pugi::xml_document document = junit();
    const ProbeSuite suite = probeSuite(document);
    ASSERT_THAT(suite.names, ElementsAre("race", "retry", "order"));
    EXPECT_EQ(suite.node.attribute("skipped").as_int(), 1);
    EXPECT_EQ(suite.cases.at("race").verdict, "passed");
    EXPECT_THAT(suite.cases.at("race").systemOut,
                AllOf(HasSubstr("order: merchant_trans_id ORDER-2, amount 27500.50"),
                      HasSubstr("3 identical Completes released together")));
    const ProbeCase& retry = suite.cases.at("retry");
    EXPECT_EQ(retry.verdict, "skipped");
    EXPECT_THAT(retry.message, HasSubstr("not applicable: the merchant refused the probe's own Prepare "
                                         "(NO-SUCH-ORDER, 1): error "));
    EXPECT_THAT(retry.systemOut, HasSubstr("retry: not applicable: "));
    // Taken from the first again once every order has been.
    EXPECT_THAT(suite.cases.at("order").systemOut, HasSubstr("order: merchant_trans_id ORDER-2, amount 27500.50"));
    EXPECT_THAT(result.out, HasSubstr("3 probes: 2 passed, 0 failed, 1 not applicable"));
    // Probes alone: nothing of the catalogue ran.
    for (const JUnitCase& scenario : junitCases(junit())) {
        EXPECT_EQ(scenario.verdict, "skipped") << scenario.name;
    }
}

TEST_F(RunnerProbes, WithoutProbesTheJUnitFileHasTheCatalogueAlone) {
    startPeers();
    const RunResult result = runAgainstSandbox();
    EXPECT_EQ(result.exitCode, runner::ExitCode::Passed) << result.err;
    const pugi::xml_document document = junit();
    EXPECT_FALSE(probeSuite(document).node);
    EXPECT_THAT(result.out, Not(HasSubstr("Probes")));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string said; // in the error
};

void PrintTo(const UsageCase& c, std::ostream* out) {
    *out << c.name;
}

class RunnerProbeUsage : public RunnerFixture, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RunnerProbeUsage, IsAUsageErrorNamingItAndSendsNothing) {
    startPeers();
    const RunResult result = runAgainstSandbox(GetParam().arguments);
    EXPECT_EQ(result.exitCode, runner::ExitCode::Usage) << result.out;
    EXPECT_THAT(result.err, HasSubstr("tovra-run: " + GetParam().said));
    EXPECT_THAT(result.err, HasSubstr("Try 'tovra-run --help'"));
    EXPECT_FALSE(std::filesystem::exists(junitFile));
    EXPECT_EQ(result.out, "");
}

const UsageCase kUsageCases[] = {
    {"RaceOfZero", {"--probes", "--race", "0"}, "--race: the race sends 1 to 1000 Completes together, not \"0\""},
    {"RaceOverAThousand", {"--probes", "--race", "1001"}, "--race: the race sends 1 to 1000 Completes together"},
    {"RaceNotANumber", {"--probes", "--race", "ten"}, "--race: "},
    {"DeadlineOfZero", {"--probes", "--probe-deadline", "0"}, "--probe-deadline: the deadline is a number of seconds"},
    {"NegativeDeadline", {"--probes", "--probe-deadline", "-1"}, "--probe-deadline: "},
    {"UnknownProbe", {"--probes", "race,speed"}, "--probes: unknown probe \"speed\" (the probes are race, retry"},
    {"EmptyProbeName", {"--probes", "race,"}, "--probes: unknown probe \"\""},
    {"ProbeOptionWithoutProbes", {"--race", "5"}, "--race needs --probes or --probes-only"},
    {"ProbeOrderWithoutProbes", {"--probe-order", "ORDER-1"}, "--probe-order needs --probes or --probes-only"},
    {"AmountsNotMatchingOrders",
     {"--probes", "--probe-order", "A", "--probe-order", "B", "--probe-order", "C", "--probe-amount", "1",
      "--probe-amount", "2"},
     "--probe-amount: give one amount for all the orders or one for each (3 --probe-order, 2 --probe-amount)"},
    {"EmptyOrder", {"--probes", "--probe-order", ""}, "--probe-order: "},
    {"ReportWithProbesOnly", {"--probes-only", "--report"}, "--report needs every scenario"},
    {"ScenarioWithProbesOnly", {"--probes-only", "--scenario", "1"}, "--scenario runs catalogue scenarios"},
};

INSTANTIATE_TEST_SUITE_P(Values, RunnerProbeUsage, ::testing::ValuesIn(kUsageCases), CaseName());

} // namespace
} // namespace tovra::test
