// The built tovra-run as a pipeline starts it: exit codes and messages, and the example pipeline's own commands.
#include "tests/support/ProgramRun.h"
#include "tests/runner/RunnerFixture.h"

#include "tests/support/CaseName.h"
#include "tests/support/Gate.h"
#include "tests/support/PaymentSystemProbe.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class RunnerProgramTest : public RunnerFixture {
protected:
    ProgramResult start(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment) {
        environment.emplace("NO_COLOR", "");
        return runProgram(TOVRA_RUN_PROGRAM, arguments, environment, dir.path());
    }
};

TEST_F(RunnerProgramTest, HelpAndVersionInTheUsualForm) {
    const ProgramResult help = start({"--help"}, {});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text :
         {"Usage: tovra-run", "--prepare-url", "--secret-key-file", "--junit", "--summary-markdown", "--scenario",
          "--fail-fast", "--color", "--timeout", "(default 60)", "TOVRA_SECRET_KEY",
          "Exit status:", "4    the report was refused", "5    an entry of the request log could not be written",
          "130  interrupted by SIGINT", "143 by SIGTERM", "NO_COLOR"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }

    const ProgramResult version = start({"--version"}, {});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, ::testing::MatchesRegex("tovra-run [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments; // "SANDBOX" stands for the sandbox's settings
    bool withKey;
    int exitCode;
    const char* message;     // on standard error after "tovra-run: "; empty for nothing there at all
    const char* output = ""; // on standard output; empty for no check
    // Sandbox settings given other values, option to value.
    std::map<std::string, std::string> changedSettings = {};
    // The payment system serves its catalogue changed after signing.
    bool tamperedCatalogue = false;
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerExitTest : public RunnerProgramTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunnerExitTest, EndsWithItsExitCodeAndSaysWhyOnStandardError) {
    startPeers();
    if (GetParam().tamperedCatalogue) {
        TTovraScenarioList tampered = sandbox::sandboxCatalogue();
        tampered.items[0].sc_goto = 0;
        sandbox::PaymentSystemProbe::serveCatalogueBody(
            *paymentSystem, catalogueWithSignatureOf(tampered, sandbox::sandboxCatalogue(), keys.privateKey));
    }
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments) {
        if (argument == "SANDBOX") {
            std::vector<std::string> settings = sandboxArguments();
            for (const auto& [option, value] : GetParam().changedSettings) {
                const auto given = std::find(settings.begin(), settings.end(), option);
                ASSERT_NE(given, settings.end()) << option;
                *(given + 1) = value;
            }
            arguments.insert(arguments.end(), settings.begin(), settings.end());
        } else {
            arguments.push_back(argument);
        }
    }
    const ProgramResult result =
        start(arguments, {{"TOVRA_SECRET_KEY", GetParam().withKey ? account.secretKey : std::string()}});
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    if (*GetParam().message == '\0') {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, StartsWith("tovra-run: "));
        EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    }
    EXPECT_THAT(result.out, HasSubstr(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunnerExitTest,
    ::testing::Values(
        ExitCase{"EveryScenarioPassed", {"SANDBOX", "--quiet"}, true, 0, ""},
        // Orders of another base are unknown to the merchant: every scenario that expects a success fails.
        ExitCase{"AScenarioFailed", {"SANDBOX", "--quiet"}, true, 1, "", "FAILED", {{"--merchant-trans-id", "OTHER"}}},
        ExitCase{"NoSecretKey", {"SANDBOX"}, false, 2, "TOVRA_SECRET_KEY"},
        ExitCase{"UnknownOption", {"SANDBOX", "--colour"}, true, 2, "--colour"},
        ExitCase{"BadValue", {"SANDBOX", "--scenario", "x1"}, true, 2, "--scenario"},
        ExitCase{"NoSettings", {}, true, 2, "--prepare-url"},
        ExitCase{"TamperedCatalogue", {"SANDBOX"}, true, 3, "integrity check", "", {}, true}),
    CaseName());

TEST_F(RunnerProgramTest, ColoursOnlyOnATerminalAndNeverWithNoColorSet) {
    startPeers();
    const std::vector<std::string> arguments = sandboxArguments({"--quiet"});
    // TERM as a terminal emulator sets it, whatever the test itself runs under.
    const std::map<std::string, std::string> key = {
        {"TOVRA_SECRET_KEY", account.secretKey}, {"NO_COLOR", ""}, {"TERM", "xterm-256color"}};

    const ProgramResult onTerminal = runProgramOnTerminal(TOVRA_RUN_PROGRAM, arguments, key, dir.path());
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.err;
    EXPECT_THAT(onTerminal.out, HasSubstr("\x1b[32mpassed \x1b[0m"));

    std::map<std::string, std::string> dumb = key;
    dumb["TERM"] = "dumb";
    EXPECT_THAT(runProgramOnTerminal(TOVRA_RUN_PROGRAM, arguments, dumb, dir.path()).out,
                ::testing::Not(HasSubstr("\x1b[")));

    std::map<std::string, std::string> noColour = key;
    noColour["NO_COLOR"] = "1";
    const ProgramResult plain = runProgramOnTerminal(TOVRA_RUN_PROGRAM, arguments, noColour, dir.path());
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(plain.out, HasSubstr(" scenarios: "));
    EXPECT_THAT(plain.out, ::testing::Not(HasSubstr("\x1b[")));

    const ProgramResult file = start(arguments, key);
    EXPECT_THAT(file.out, HasSubstr(" scenarios: "));
    EXPECT_THAT(file.out, ::testing::Not(HasSubstr("\x1b[")));
}

// The sandbox's payment system serving five Prepares, and a merchant that holds its answer to the third until the
// test lets it go: a run that is sure to be under way, in an exchange, when the test acts.
class RunnerHeldTest : public RunnerProgramTest {
protected:
    void SetUp() override {
        startPeers();
        TTovraScenarioList five;
        five.version = "five";
        for (int id = 1; id <= 5; ++id) {
            five.items.push_back(makeScenario(id, "0", "0"));
        }
        paymentSystem->setCatalogue(five);
        held.setSecretKey(account.secretKey);
        held.setAnswer([this](const RecordedCall& call) {
            if (call.field("tovra_trans_id") == "T3") {
                gate.wait(std::chrono::seconds(20));
            }
            return MerchantServer::echo(call);
        });
        prepareUrl = held.prepareUrl();
        completeUrl = held.completeUrl();
    }
    void TearDown() override { gate.open(); }

    std::unique_ptr<StartedProgram> startHeld(bool outputToPipe = false) {
        auto started = std::make_unique<StartedProgram>(
            TOVRA_RUN_PROGRAM, sandboxArguments(),
            std::map<std::string, std::string>{{"TOVRA_SECRET_KEY", account.secretKey}}, dir.path(), outputToPipe);
        return started;
    }

    // Until the merchant holds the third call (at most 20 s).
    void awaitTheHeldCall() const {
        for (int i = 0; i < 2000 && held.calls().size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(held.calls().size(), 3u);
    }

    MerchantServer held;
    Gate gate;
};

struct SignalCase {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerSignalTest : public RunnerHeldTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(RunnerSignalTest, AbandonsTheExchangeReportsWhatRanAndExitsWithTheSignalsCode) {
    dir.write("junit.xml", "an earlier run's report");
    const auto run = startHeld();
    awaitTheHeldCall();
    run->signal(GetParam().signal);
    const ProgramResult result = run->wait();

    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_THAT(result.err, HasSubstr(std::string("tovra-run: interrupted by ") + GetParam().name));
    EXPECT_THAT(result.out, HasSubstr("5 scenarios: 2 passed, 0 failed, 0 errors, 3 not run"));
    std::vector<std::string> verdicts;
    for (const JUnitCase& c : junitCases(junit())) {
        verdicts.push_back(c.verdict);
    }
    EXPECT_THAT(verdicts, ::testing::ElementsAre("passed", "passed", "skipped", "skipped", "skipped"));
    EXPECT_EQ(held.calls().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Signals, RunnerSignalTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130}, SignalCase{"SIGTERM", SIGTERM, 143},
                                           SignalCase{"SIGHUP", SIGHUP, 129}),
                         CaseName());

// SIGKILL cannot be caught: the report the run left at its start says that it never finished.
TEST_F(RunnerHeldTest, AKilledRunLeavesAReportSayingItHasNotFinished) {
    dir.write("junit.xml", "an earlier run's report: 13 passed");
    const auto run = startHeld();
    awaitTheHeldCall();
    run->signal(SIGKILL);
    EXPECT_EQ(run->wait().exitCode, 128 + SIGKILL);
    expectRunError(junit(), "The run has not finished");
}

// `tovra-run ... | head -n 1`: once standard output is closed, the run stops as on a signal, and its report says
// so instead of an earlier run's standing.
TEST_F(RunnerHeldTest, StandardOutputClosedUnderTheRunStopsItWithItsReport) {
    const auto run = startHeld(true);
    EXPECT_THAT(run->readLine(), HasSubstr("|Загрузка списка сценариев"));
    awaitTheHeldCall();
    run->closeOutput();
    gate.open();
    const ProgramResult result = run->wait();

    EXPECT_EQ(result.exitCode, 141) << result.err;
    EXPECT_THAT(result.err, HasSubstr("tovra-run: standard output was closed"));
    const pugi::xml_document document = junit();
    EXPECT_THAT(document.select_node("//testcase[5]/skipped").node().attribute("message").value(),
                HasSubstr("standard output was closed"));
    EXPECT_LT(held.calls().size(), 5u);
}

// The example pipeline under docs/ runs this script; here it runs the same way, on free ports.
TEST_F(RunnerProgramTest, TheExamplePipelinesCommandsPassEveryScenarioAndRegisterTheReport) {
    const std::filesystem::path source = TOVRA_SOURCE_DIR;
    const std::string workflow = TempDir::read(source / "docs/ci/github-actions.yml");
    EXPECT_THAT(workflow, HasSubstr("run: ./bench.sh build\n"));
    EXPECT_THAT(workflow, HasSubstr("run: docs/ci/sandbox-run.sh build tovra-junit.xml --report --summary-markdown "
                                    "\"$GITHUB_STEP_SUMMARY\"\n"));

    const ProgramResult result = runProgram(
        "/bin/bash", {(source / "docs/ci/sandbox-run.sh").string(), TOVRA_BUILD_DIR, junitFile.string(), "--report"},
        {{"TOVRA_CATALOGUE_PORT", "0"}, {"TOVRA_MERCHANT_PORT", "0"}, {"TOVRA_SECRET_KEY", ""}}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("The report was registered."));
    const std::vector<JUnitCase> cases = junitCases(junit());
    EXPECT_EQ(cases.size(), sandbox::sandboxCatalogue().items.size());
    for (const JUnitCase& c : cases) {
        EXPECT_EQ(c.verdict, "passed") << c.name;
    }
}

} // namespace
} // namespace tovra::test
