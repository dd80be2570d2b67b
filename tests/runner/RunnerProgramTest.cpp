// The built tovra-run as a pipeline starts it: exit codes and messages, and the example pipeline's own commands.
#include "tests/support/ProgramRun.h"
#include "tests/runner/RunnerFixture.h"

#include "tests/support/CaseName.h"
#include "tests/support/PaymentSystemProbe.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <string>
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
    for (const char* text : {"Usage: tovra-run", "--prepare-url", "--secret-key-file", "--junit", "--scenario",
                             "TOVRA_SECRET_KEY", "Exit status:", "4  the report was refused", "NO_COLOR"}) {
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
    const std::map<std::string, std::string> key = {{"TOVRA_SECRET_KEY", account.secretKey}, {"NO_COLOR", ""}};

    const ProgramResult terminal = runProgramOnTerminal(TOVRA_RUN_PROGRAM, arguments, key, dir.path());
    EXPECT_EQ(terminal.exitCode, 0) << terminal.err;
    EXPECT_THAT(terminal.out, HasSubstr("\x1b[32mpassed \x1b[0m"));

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
