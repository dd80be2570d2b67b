// tovra-run in process, against the sandbox's payment system and reference merchant on free ports: verdicts,
// exit codes, the JUnit file, the report and the output.
#include "tests/runner/RunnerFixture.h"

#include "report/ReportText.h"
#include "runner/ConsoleToolkit.h"
#include "tests/report/MarkdownView.h"
#include "tests/support/Gate.h"
#include "tests/support/CaseName.h"
#include "tests/support/DiagnosisFaultCases.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MerchantFaultCases.h"
#include "tests/support/PaymentSystemProbe.h"
#include "tests/support/TestCertificate.h"
#include "tests/support/WindowServers.h"
#include "window/DiagnosisText.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <csignal>
#include <set>

namespace tovra::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace S = sandbox::SandboxScenario;

std::string caseName(std::int32_t id) {
    for (const TTovrAPIScenario& scenario : sandbox::sandboxCatalogue().items) {
        if (scenario.scenario_id == id) {
            return std::to_string(id) + " " + scenario.scenario_name;
        }
    }
    throw std::out_of_range("No sandbox scenario " + std::to_string(id));
}

std::vector<std::string> names(const std::vector<JUnitCase>& cases) {
    std::vector<std::string> result;
    for (const JUnitCase& c : cases) {
        result.push_back(c.name);
    }
    return result;
}

std::vector<std::string> catalogueNames() {
    std::vector<std::string> result;
    for (const TTovrAPIScenario& scenario : sandbox::sandboxCatalogue().items) {
        result.push_back(std::to_string(scenario.scenario_id) + " " + scenario.scenario_name);
    }
    return result;
}

using RunnerTest = RunnerFixture;

TEST_F(RunnerTest, AgainstTheReferenceMerchantEveryScenarioPassesAndTheRunExitsZero) {
    startPeers();
    const RunResult result = runAgainstSandbox();
    EXPECT_EQ(result.exitCode, runner::ExitCode::Passed) << result.err;
    EXPECT_EQ(result.err, "");

    const pugi::xml_document document = junit();
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    const auto total = sandbox::sandboxCatalogue().items.size();
    EXPECT_EQ(suite.attribute("tests").as_ullong(), total);
    EXPECT_EQ(suite.attribute("failures").as_ullong(), 0u);
    EXPECT_EQ(suite.attribute("skipped").as_ullong(), 0u);
    EXPECT_THAT(suite.attribute("name").value(), HasSubstr(sandbox::sandboxCatalogue().version));
    const std::vector<JUnitCase> cases = junitCases(document);
    EXPECT_EQ(names(cases), catalogueNames());
    for (const JUnitCase& c : cases) {
        EXPECT_EQ(c.verdict, "passed") << c.name;
        EXPECT_THAT(c.systemOut, HasSubstr("|Выбран сценарий ")) << c.name;
        EXPECT_THAT(c.systemOut, HasSubstr("|Сценарий завершен УСПЕШНО")) << c.name;
    }

    // The activity log as the window shows it, a progress line before each scenario, the summary at the end.
    EXPECT_THAT(result.out, HasSubstr("|Проверка подписи прошла успешно\n"));
    EXPECT_THAT(result.out, HasSubstr("[1/" + std::to_string(total) + "] " + caseName(S::Prepare) + "\n"));
    EXPECT_THAT(result.out, HasSubstr("[3/" + std::to_string(total) + "] " + caseName(S::WrongSignature) + "\n"));
    EXPECT_THAT(result.out, HasSubstr(std::to_string(total) + " scenarios: " + std::to_string(total) +
                                      " passed, 0 failed, 0 errors, 0 not run"));
    EXPECT_THAT(result.out, Not(HasSubstr("\x1b[")));
    // The request log is written where it was asked to go.
    bool requestLog = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        requestLog = requestLog || entry.path().extension() == ".log";
    }
    EXPECT_TRUE(requestLog);
    EXPECT_THAT(paymentSystem->reports(), IsEmpty());
}

TEST_F(RunnerTest, WithReportTheReportRegistersTheSettings) {
    startPeers();
    const RunResult result = runAgainstSandbox({"--report"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Passed) << result.err;
    const auto reports = paymentSystem->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].register_status, "0");
    EXPECT_EQ(reports[0].url_prepare, prepareUrl);
    EXPECT_EQ(reports[0].merchant_user_id, account.merchantUserId);
    EXPECT_THAT(result.out, HasSubstr("The report was registered."));
}

TEST_F(RunnerTest, QuietPrintsOnlyTheSummaryAndColourOnlyWhenAsked) {
    startPeers();
    const RunResult quiet = run(sandboxArguments({"--quiet"}), account.secretKey, true);
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_THAT(quiet.out, Not(HasSubstr("|")));
    EXPECT_THAT(quiet.out, Not(HasSubstr("[1/")));
    EXPECT_THAT(quiet.out, HasSubstr("\x1b[32mpassed \x1b[0m"));
    EXPECT_THAT(quiet.out, HasSubstr(" scenarios: "));
}

TEST_F(RunnerTest, TheSecretKeyComesFromTheFirstLineOfTheKeyFile) {
    startPeers();
    const auto file = dir.write("secret", account.secretKey + "\r\nsecond line\n");
    const RunResult result = run(sandboxArguments({"--secret-key-file", file.string()}), std::nullopt);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The file wins over the environment.
    const RunResult both = run(sandboxArguments({"--secret-key-file", file.string()}), std::string("wrong"));
    EXPECT_EQ(both.exitCode, 0) << both.err;
    const RunResult wrongKey = run(sandboxArguments(), std::string("wrong"));
    EXPECT_EQ(wrongKey.exitCode, runner::ExitCode::ScenarioFailed);
}

TEST_F(RunnerTest, AKeyFileOthersMayReadIsWarnedOfAndUsed) {
    startPeers();
    const auto file = dir.write("secret", account.secretKey + "\n");
    chmod(file.c_str(), 0644);
    const RunResult result = run(sandboxArguments({"--secret-key-file", file.string()}), std::nullopt);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("tovra-run: warning: --secret-key-file: permissions 0644 for " + file.string() +
                                      " are too open"));
}

TEST_F(RunnerTest, OnlyTheScenariosNamedRunWithTheirChainsAndTheOthersAreSkipped) {
    startPeers();
    const RunResult result =
        runAgainstSandbox({"--scenario", std::to_string(S::Prepare), "--scenario", std::to_string(S::UnknownOrder)});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The progress counts out of the scenarios those chains run: Prepare, its Complete, the unknown order.
    EXPECT_THAT(result.out, HasSubstr("[1/3] " + caseName(S::Prepare) + "\n"));
    EXPECT_THAT(result.out, HasSubstr("[3/3] " + caseName(S::UnknownOrder) + "\n"));
    EXPECT_THAT(result.out, Not(HasSubstr("/13]")));
    std::set<std::string> run;
    for (const JUnitCase& c : junitCases(junit())) {
        if (c.verdict == "passed") {
            run.insert(c.name);
        } else {
            EXPECT_EQ(c.verdict, "skipped") << c.name;
        }
    }
    EXPECT_EQ(run, (std::set<std::string>{caseName(S::Prepare), caseName(S::Complete), caseName(S::UnknownOrder)}));
}

TEST_F(RunnerTest, AReportAfterOnlySomeScenariosIsNotSent) {
    startPeers();
    const RunResult result = runAgainstSandbox({"--scenario", std::to_string(S::WrongSignature), "--report"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Report);
    EXPECT_THAT(result.err, HasSubstr("every scenario"));
    EXPECT_THAT(paymentSystem->reports(), IsEmpty());
}

TEST_F(RunnerTest, AMerchantBehindAPrivateAuthorityIsTrustedOnlyWithCacert) {
    startPeers();
    TTovraScenarioList one;
    one.version = "tls";
    one.items = {makeScenario(1, "0", "0")};
    paymentSystem->setCatalogue(one);
    const TestCertificate certificate(dir, {"localhost"}, {"127.0.0.1"});
    LoopbackServer staging(certificate.makeServer());
    staging.server().Post("/prepare", [](const httplib::Request& request, httplib::Response& response) {
        RecordedCall call;
        call.path = request.path;
        for (const auto& [name, value] : request.params) {
            call.form.emplace(name, value);
        }
        response.set_content(MerchantServer::echo(call).body, "application/json");
    });
    staging.start();
    prepareUrl = staging.url("/prepare");
    completeUrl = staging.url("/complete");

    const RunResult untrusted = runAgainstSandbox();
    EXPECT_EQ(untrusted.exitCode, runner::ExitCode::ScenarioFailed);
    const RunResult trusted = runAgainstSandbox({"--cacert", certificate.caFile().string()});
    EXPECT_EQ(trusted.exitCode, runner::ExitCode::Passed) << trusted.err;
    ASSERT_EQ(junitCases(junit()).size(), 1u);
    EXPECT_EQ(junitCases(junit())[0].verdict, "passed");
}

class RunnerFaultTest : public RunnerFixture, public ::testing::WithParamInterface<MerchantFaultCase> {};

TEST_P(RunnerFaultTest, FailsExactlyItsScenarioExitsOneAndSendsNoReport) {
    startPeers(GetParam().faults());
    const auto summary = dir.path() / "summary.md";
    const RunResult result = runAgainstSandbox({"--report", "--summary-markdown", summary.string()});
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed);
    EXPECT_THAT(result.err, HasSubstr("the report was not sent"));
    EXPECT_THAT(paymentSystem->reports(), IsEmpty());

    // The merchant answers success where the scenario expects its error code: the one-line reason says both.
    std::string expectedCode;
    for (const TTovrAPIScenario& scenario : sandbox::sandboxCatalogue().items) {
        if (scenario.scenario_id == GetParam().scenario) {
            expectedCode = scenario.rep_error;
        }
    }
    const std::string reason = "error: expected " + expectedCode + ", got 0";
    std::vector<std::string> failed;
    for (const JUnitCase& c : junitCases(junit())) {
        if (c.verdict != "passed") {
            failed.push_back(c.name);
            EXPECT_EQ(c.verdict, "failure");
            EXPECT_THAT(c.failureMessage, ::testing::StartsWith(reason));
            EXPECT_THAT(c.failureText, HasSubstr("\nReason: " + reason));
            EXPECT_THAT(c.failureText, HasSubstr("  " + reason));
            EXPECT_THAT(c.failureText, HasSubstr("MISMATCH\n"));
            EXPECT_THAT(c.systemOut, HasSubstr("|Сценарий завершен НЕУСПЕШНО"));
        }
    }
    EXPECT_THAT(failed, ::testing::ElementsAre(caseName(GetParam().scenario)));
    EXPECT_THAT(result.out, HasSubstr("1 failed"));

    // The Markdown summary: every scenario in the table, the failed one listed with its reason.
    const MarkdownView view = readMarkdown(TempDir::read(summary));
    EXPECT_THAT(view.unexpected, IsEmpty());
    EXPECT_EQ(view.tableRows.size(), sandbox::sandboxCatalogue().items.size() + 1);
    ASSERT_EQ(view.listItems.size(), 1u);
    EXPECT_THAT(view.listItems[0], ::testing::StartsWith("FAILED " + caseName(GetParam().scenario) + ": " + reason));
}

INSTANTIATE_TEST_SUITE_P(Faults, RunnerFaultTest, ::testing::ValuesIn(kMerchantFaultCases), CaseName());

// A merchant wrong in one known way: the one-line reason names the cause, the same after the scenario's log, in
// the failures before the summary's table, in the JUnit file and in the Markdown summary; the JUnit body holds the
// whole diagnosis.
class RunnerDiagnosisTest : public RunnerFixture, public ::testing::WithParamInterface<DiagnosisFaultCase> {};

TEST_P(RunnerDiagnosisTest, TheOneLineReasonNamesTheCauseEverywhere) {
    startPeers();
    // The first scenario only (a Prepare that expects 0), of the whole catalogue, whose wrong-signature scenario
    // tells the code of a refused signature.
    const TTovrAPIScenario prepare = sandbox::sandboxCatalogue().items.at(0);
    FaultyMerchant faulty(GetParam(), account);
    prepareUrl = faulty.prepareUrl();
    completeUrl = faulty.completeUrl();
    const auto summary = dir.path() / "summary.md";
    std::vector<std::string> extra = {"--summary-markdown", summary.string(), "--scenario",
                                      std::to_string(prepare.scenario_id)};
    if (GetParam().kind == DiagnosisFaultCase::Kind::Silent) {
        extra.insert(extra.end(), {"--timeout", std::to_string(kSilentLimit.count() / 1000.0)});
    }
    const RunResult result = runAgainstSandbox(extra);
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed) << result.err;

    const std::string reason = GetParam().reasonFor(faulty.peer());
    const std::string title = std::to_string(prepare.scenario_id) + " " + prepare.scenario_name;
    EXPECT_THAT(result.out, HasSubstr("|Сценарий завершен НЕУСПЕШНО\n"));
    EXPECT_THAT(result.out, HasSubstr("********************\nDiagnosis of scenario " + title + ":\n  Reason: " +
                                      reason + "\n"));
    EXPECT_THAT(result.out, HasSubstr("\nFailures:\n  FAILED  " + title + ": " + reason + "\n\nCatalogue " +
                                      sandbox::sandboxCatalogue().version + ":\n"));
    const bool refusedSignature = GetParam().kind == DiagnosisFaultCase::Kind::Signature;
    EXPECT_EQ(result.out.find(signatureRefusedHint(Language::English)) != std::string::npos, refusedSignature);

    const std::vector<JUnitCase> cases = junitCases(junit());
    ASSERT_FALSE(cases.empty());
    EXPECT_EQ(cases[0].name, title);
    EXPECT_EQ(cases[0].verdict, "failure");
    EXPECT_EQ(cases[0].failureMessage, reason);
    EXPECT_THAT(cases[0].failureText, HasSubstr("\nReason: " + reason + "\n"));
    EXPECT_THAT(cases[0].failureText, HasSubstr("\nComparisons:\n  error: expected 0, got "));
    EXPECT_THAT(cases[0].failureText, HasSubstr("\nExchange:\n  POST \"" + prepareUrl + "\" HTTP/1.0\n"));
    EXPECT_THAT(cases[0].failureText, HasSubstr("  3. secret_key <secret key: " +
                                                    std::to_string(account.secretKey.size()) + " characters>\n"));
    EXPECT_THAT(cases[0].failureText, HasSubstr("\nTo repeat the call from a shell:\n  curl "));

    const MarkdownView view = readMarkdown(TempDir::read(summary));
    ASSERT_EQ(view.listItems.size(), 1u);
    EXPECT_EQ(view.listItems[0], "FAILED " + title + ": " + reason);
}

INSTANTIATE_TEST_SUITE_P(Faults, RunnerDiagnosisTest, ::testing::ValuesIn(diagnosisFaultCases()), CaseName());

TEST_F(RunnerTest, FailFastStopsAfterTheFirstScenarioThatDoesNotPass) {
    sandbox::MerchantFaults faults;
    faults.skipSignatureCheck = true; // fails the third scenario
    startPeers(faults);
    const RunResult result = runAgainstSandbox({"--fail-fast"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed);
    std::vector<std::string> verdicts;
    for (const JUnitCase& c : junitCases(junit())) {
        verdicts.push_back(c.verdict);
    }
    std::vector<std::string> expected = {"passed", "passed", "failure"};
    expected.resize(sandbox::sandboxCatalogue().items.size(), "skipped");
    EXPECT_EQ(verdicts, expected);
    const pugi::xml_document document = junit();
    EXPECT_STREQ(document.select_node("//testcase[4]/skipped").node().attribute("message").value(),
                 "not run: --fail-fast stopped the run after a scenario did not pass");
    EXPECT_THAT(result.out, HasSubstr(" scenarios: 2 passed, 1 failed, 0 errors, 10 not run"));
}

// The colour rules of --color: auto colours a terminal unless NO_COLOR has a value or TERM is "dumb".
struct ColourCase {
    const char* name;
    const char* mode; // nullptr for no --color
    bool terminal;
    const char* noColor;
    const char* term;
    bool coloured;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerColourTest : public RunnerFixture, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(RunnerColourTest, ColoursAsTheModeAndTheTerminalSay) {
    startPeers();
    terminal = GetParam().terminal;
    noColor = GetParam().noColor;
    term = GetParam().term;
    std::vector<std::string> extra = {"--quiet", "--scenario", std::to_string(S::UnknownOrder)};
    if (GetParam().mode != nullptr) {
        extra.insert(extra.end(), {"--color", GetParam().mode});
    }
    const RunResult result = runAgainstSandbox(extra);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("\x1b[") != std::string::npos, GetParam().coloured) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Rules, RunnerColourTest,
                         ::testing::Values(ColourCase{"AutoOnATerminal", nullptr, true, "", "xterm-256color", true},
                                           ColourCase{"AutoIntoAFile", "auto", false, "", "xterm", false},
                                           ColourCase{"AutoWithNoColorSet", "auto", true, "1", "xterm", false},
                                           ColourCase{"AutoOnADumbTerminal", "auto", true, "", "dumb", false},
                                           ColourCase{"AutoWithoutTerm", "auto", true, "", "", true},
                                           ColourCase{"AlwaysIntoAFile", "always", false, "1", "dumb", true},
                                           ColourCase{"NeverOnATerminal", "never", true, "", "xterm", false}),
                         CaseName());

TTovraScenarioList fivePrepares() {
    TTovraScenarioList list;
    list.version = "five";
    for (int id = 1; id <= 5; ++id) {
        list.items.push_back(makeScenario(id, "0", "0"));
    }
    return list;
}

// A signal while the third scenario's exchange waits: the exchange is abandoned, what ran is reported, the rest is
// skipped as interrupted, and the request log's entries are whole.
TEST_F(RunnerTest, AnInterruptedRunReportsWhatRanAndSkipsTheRest) {
    startPeers();
    paymentSystem->setCatalogue(fivePrepares());
    MerchantServer slow;
    Gate held;
    slow.setSecretKey(account.secretKey);
    slow.setAnswer([&held](const RecordedCall& call) {
        if (call.field("tovra_trans_id") == "T3") {
            held.wait(std::chrono::seconds(10));
        }
        return MerchantServer::echo(call);
    });
    prepareUrl = slow.prepareUrl();
    completeUrl = slow.completeUrl();
    stopSignal = [&slow] { return slow.calls().size() >= 3 ? SIGTERM : 0; };
    const auto summary = dir.path() / "summary.md";
    const RunResult result = runAgainstSandbox({"--summary-markdown", summary.string()});
    held.open();

    EXPECT_EQ(result.exitCode, 143);
    EXPECT_THAT(result.err, HasSubstr("tovra-run: interrupted by SIGTERM: the exchange under way was abandoned"));
    EXPECT_THAT(result.out, HasSubstr("5 scenarios: 2 passed, 0 failed, 0 errors, 3 not run"));
    EXPECT_EQ(slow.calls().size(), 3u);
    const pugi::xml_document document = junit();
    const std::vector<JUnitCase> cases = junitCases(document);
    ASSERT_EQ(cases.size(), 5u);
    EXPECT_EQ(cases[1].verdict, "passed");
    EXPECT_STREQ(document.select_node("//testcase[3]/skipped").node().attribute("message").value(),
                 "not run: interrupted by SIGTERM during its exchange, which was abandoned");
    EXPECT_STREQ(document.select_node("//testcase[5]/skipped").node().attribute("message").value(),
                 "not run: interrupted by SIGTERM");
    EXPECT_THAT(TempDir::read(summary), HasSubstr("The run was stopped (interrupted by SIGTERM)"));

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".log") {
            log += TempDir::read(entry.path());
        }
    }
    EXPECT_THAT(log, ::testing::EndsWith("|Response Exception: The exchange was abandoned before its answer came\r\n"));
}

// The request log is the merchant's record of what was sent: a write that fails midway is said at once on
// standard error, again in the summary, and in the exit code.
TEST_F(RunnerTest, ARequestLogThatFailsMidwayIsSaidAndEndsTheRunWithFive) {
    startPeers();
    const auto logs = dir.path() / "logs";
    std::filesystem::create_directory(logs);
    MerchantServer vanishing;
    vanishing.setSecretKey(account.secretKey);
    vanishing.setAnswer([&logs](const RecordedCall& call) {
        std::filesystem::remove_all(logs); // as a disk that fills up, or a folder removed under the run
        return MerchantServer::echo(call);
    });
    prepareUrl = vanishing.prepareUrl();
    completeUrl = vanishing.completeUrl();
    paymentSystem->setCatalogue(fivePrepares());
    std::vector<std::string> arguments = sandboxArguments({"--summary-markdown", (dir.path() / "s.md").string()});
    *(std::find(arguments.begin(), arguments.end(), "--request-log-dir") + 1) = logs.string();
    const RunResult result = run(arguments, account.secretKey);

    EXPECT_EQ(result.exitCode, runner::ExitCode::RequestLog);
    EXPECT_THAT(result.err, HasSubstr("tovra-run: the request log could not be written (" + logs.string() + "/"));
    EXPECT_THAT(result.err, HasSubstr(".log: No such file or directory): the record of what was sent is incomplete"));
    EXPECT_THAT(result.out, HasSubstr("5 scenarios: 5 passed"));
    // The first call's request was written; its answer and every entry after it were not.
    EXPECT_THAT(result.out, HasSubstr("The request log lost 9 entries ("));
    EXPECT_THAT(result.out, HasSubstr("|Ошибка записи журнала запросов " + logs.string()));
    EXPECT_THAT(TempDir::read(dir.path() / "s.md"), HasSubstr("The request log lost 9 entries"));
}

// An answer of any size is kept whole only in the request log: the reports hold it shortened, as the window shows
// it, so that neither they nor the runner's memory grow with the answers of many scenarios.
TEST_F(RunnerTest, ALongAnswerIsShortenedInTheReportsAndKeptWholeInTheRequestLog) {
    startPeers();
    paymentSystem->setCatalogue(fivePrepares());
    const std::string note(3 * report::maxEntryCharacters, 'n');
    MerchantServer verbose;
    verbose.setSecretKey(account.secretKey);
    verbose.setAnswer([&note](const RecordedCall& call) {
        MerchantAnswer answer = MerchantServer::echo(call);
        answer.body.replace(answer.body.find("\"Success\""), 9, "\"" + note + "\"");
        return answer;
    });
    prepareUrl = verbose.prepareUrl();
    completeUrl = verbose.completeUrl();
    const auto page = dir.path() / "run.html";
    const RunResult result = runAgainstSandbox({"--html", page.string()});
    // The note is the merchant's own text, which no scenario judges.
    EXPECT_EQ(result.exitCode, runner::ExitCode::Passed) << result.err;
    ASSERT_EQ(verbose.calls().size(), 5u);

    const std::string tooLong(report::maxEntryCharacters + 1, 'n');
    const std::vector<JUnitCase> cases = junitCases(junit());
    ASSERT_EQ(cases.size(), 5u);
    for (const JUnitCase& c : cases) {
        EXPECT_THAT(c.systemOut, HasSubstr("more characters; the whole answer is in the request log")) << c.name;
        EXPECT_THAT(c.systemOut, Not(HasSubstr(tooLong))) << c.name;
    }
    EXPECT_THAT(TempDir::read(page), HasSubstr("more characters; the whole answer is in the request log"));
    EXPECT_THAT(TempDir::read(page), Not(HasSubstr(tooLong)));
    EXPECT_THAT(result.out, Not(HasSubstr(tooLong)));
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".log") {
            log += TempDir::read(entry.path());
        }
    }
    std::size_t whole = 0;
    for (std::size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + note.size())) {
        ++whole;
    }
    EXPECT_EQ(whole, 5u);
}

TEST_F(RunnerTest, TheTimeLimitOfEachCallIsTheOnesGiven) {
    startPeers();
    paymentSystem->setCatalogue(fivePrepares());
    MerchantServer silent;
    Gate held;
    silent.setAnswer([&held](const RecordedCall& call) {
        held.wait(std::chrono::seconds(10));
        return MerchantServer::echo(call);
    });
    prepareUrl = silent.prepareUrl();
    completeUrl = silent.completeUrl();
    const RunResult result = runAgainstSandbox({"--timeout", "0.2", "--scenario", "1"});
    held.open();
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".log") {
            log += TempDir::read(entry.path());
        }
    }
    // The HTTP library counts the limit's time in whole milliseconds of its own clock, which may say 199 of 200.
    EXPECT_THAT(log, ::testing::ContainsRegex("Response Exception: Operation timed out after (19[0-9]|2[0-9][0-9]) "
                                              "milliseconds"));
}

// The secret key signs every call and is never sent: no output of a run holds it, whatever failed, also where
// each failure's diagnosis lays the signed text open (a merchant that checks nothing, and one that refuses every
// signature).
TEST_F(RunnerTest, NoOutputReportOrLogHoldsTheSecretKey) {
    sandbox::MerchantFaults unchecked;
    unchecked.skipSignatureCheck = true;
    unchecked.skipAmountCheck = true;
    sandbox::MerchantFaults refusing;
    refusing.signWithOtherSecret = true;
    int round = 0;
    for (const sandbox::MerchantFaults& faults : {unchecked, refusing}) {
        SCOPED_TRACE(++round);
        startPeers(faults);
        const auto summary = dir.path() / ("summary-" + std::to_string(round) + ".md");
        const auto page = dir.path() / ("run-" + std::to_string(round) + ".html");
        const auto archive = dir.path() / ("run-" + std::to_string(round) + ".har");
        const RunResult result = runAgainstSandbox(
            {"--summary-markdown", summary.string(), "--html", page.string(), "--har", archive.string()});
        EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed);
        std::vector<std::pair<std::string, std::string>> outputs = {{"standard output", result.out},
                                                                    {"standard error", result.err},
                                                                    {"JUnit", TempDir::read(junitFile)},
                                                                    {"Markdown", TempDir::read(summary)},
                                                                    {"page", TempDir::read(page)},
                                                                    {"archive", TempDir::read(archive)}};
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.path().extension() == ".log") {
                outputs.emplace_back("request log", TempDir::read(entry.path()));
            }
        }
        for (const auto& [name, text] : outputs) {
            EXPECT_TRUE(!text.empty() || name == "standard error") << name;
            EXPECT_THAT(text, Not(HasSubstr(account.secretKey))) << name;
        }
        // The diagnoses are there, with the key's place masked.
        EXPECT_THAT(result.out, HasSubstr("<secret key: " + std::to_string(account.secretKey.size()) + " characters>"));
    }
}

TEST_F(RunnerTest, ACatalogueFailingItsSignatureExitsThreeAndSendsNothing) {
    startPeers();
    MerchantServer recording;
    prepareUrl = recording.prepareUrl();
    completeUrl = recording.completeUrl();
    TTovraScenarioList tampered = sandbox::sandboxCatalogue();
    const TTovraScenarioList original = tampered;
    tampered.items[0].rep_error = "-1";
    sandbox::PaymentSystemProbe::serveCatalogueBody(*paymentSystem,
                                                    catalogueWithSignatureOf(tampered, original, keys.privateKey));
    dir.write("junit.xml", "a report of an earlier run");

    const RunResult result = runAgainstSandbox({"--report"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Catalogue);
    EXPECT_THAT(result.err, HasSubstr("failed its integrity check"));
    EXPECT_THAT(recording.calls(), IsEmpty());
    EXPECT_THAT(paymentSystem->reports(), IsEmpty());
    // The earlier run's report is gone: in its place one errored test says why this run could not start.
    expectRunError(junit(), "failed its integrity check");
}

TEST_F(RunnerTest, ACatalogueThatCannotBeLoadedExitsThree) {
    startPeers();
    LoopbackServer emptyHost;
    emptyHost.start();
    catalogueUrl = emptyHost.url("/xml/tovra_api_scenario2.xml");
    const RunResult result = runAgainstSandbox();
    EXPECT_EQ(result.exitCode, runner::ExitCode::Catalogue);
    EXPECT_THAT(result.err, HasSubstr("could not be loaded from " + catalogueUrl + ": HTTP status 404"));
    expectRunError(junit(), "could not be loaded from " + catalogueUrl + ": HTTP status 404");
}

// An empty catalogue is not a download that failed: the run says which of the two it met.
TEST_F(RunnerTest, ACatalogueWithoutScenariosExitsThreeAndSaysSo) {
    startPeers();
    sandbox::PaymentSystemProbe::serveCatalogueBody(
        *paymentSystem, "<?xml version=\"1.0\"?><tovra_api><version>1</version></tovra_api>");
    const RunResult result = runAgainstSandbox();
    EXPECT_EQ(result.exitCode, runner::ExitCode::Catalogue);
    EXPECT_THAT(result.err, HasSubstr("the scenario catalogue from " + catalogueUrl + " holds no scenarios"));
    EXPECT_THAT(result.err, Not(HasSubstr("could not be loaded")));
    expectRunError(junit(), "holds no scenarios");
}

TEST_F(RunnerTest, AReportThatIsNotRegisteredExitsFour) {
    LoopbackServer emptyHost;
    emptyHost.start();
    sandbox::PaymentSystemSettings paymentSettings;
    paymentSettings.privateKeyFile = keys.privateKey;
    paymentSettings.catalogue = sandbox::sandboxCatalogue();
    paymentSettings.catalogue.url_reg = emptyHost.url("/api/register"); // answers 404
    paymentSystem = std::make_unique<sandbox::PaymentSystem>(std::move(paymentSettings));
    paymentSystem->start();
    catalogueUrl = paymentSystem->catalogueUrl();
    merchant = std::make_unique<sandbox::ReferenceMerchant>(sandbox::sandboxMerchantSettings(account));
    merchant->start();
    prepareUrl = merchant->prepareUrl();
    completeUrl = merchant->completeUrl();

    const RunResult result = runAgainstSandbox({"--report"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Report);
    EXPECT_THAT(result.err, HasSubstr("the report was not registered"));
    // The JUnit file still tells of the scenarios, which all passed.
    EXPECT_EQ(junitCases(junit()).size(), sandbox::sandboxCatalogue().items.size());
}

// Usage errors end before anything is sent, with exit code 2 and a message naming what was wrong.
struct UsageCase {
    const char* name;
    std::vector<std::string> extra; // added to the sandbox's arguments; "-" removes the option that follows
    bool withKey;
    const char* named;
};

void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class RunnerUsageTest : public RunnerFixture, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RunnerUsageTest, EndsWithTwoNamingTheProblem) {
    MerchantServer recording;
    prepareUrl = recording.prepareUrl();
    completeUrl = recording.completeUrl();
    LoopbackServer emptyHost;
    emptyHost.start();
    catalogueUrl = emptyHost.url("/xml/tovra_api_scenario2.xml");

    std::vector<std::string> arguments = sandboxArguments();
    std::vector<std::string> extra = GetParam().extra;
    for (std::size_t i = 0; i < extra.size(); ++i) {
        if (extra[i] == "-") {
            const auto at = std::find(arguments.begin(), arguments.end(), extra[i + 1]);
            arguments.erase(at, at + 2);
            ++i;
        } else {
            if (extra[i] == "FIFO") {
                const auto fifo = dir.path() / "fifo";
                mkfifo(fifo.c_str(), 0600);
                arguments.push_back(fifo.string());
            } else {
                const bool inDir = extra[i] == "DIR" || extra[i].starts_with("DIR/");
                arguments.push_back(inDir ? dir.path().string() + extra[i].substr(3) : extra[i]);
            }
        }
    }
    const RunResult result = run(arguments, GetParam().withKey ? std::optional<std::string>("key") : std::nullopt);
    EXPECT_EQ(result.exitCode, runner::ExitCode::Usage);
    EXPECT_THAT(result.err, ::testing::StartsWith("tovra-run: "));
    EXPECT_THAT(result.err, HasSubstr(GetParam().named));
    EXPECT_THAT(recording.calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Usage, RunnerUsageTest,
    ::testing::Values(
        UsageCase{"NoSecretKey", {}, false, "TOVRA_SECRET_KEY"},
        UsageCase{"MissingKeyFile", {"--secret-key-file", "/nonexistent/key"}, false, "--secret-key-file"},
        UsageCase{"UnknownOption", {"--all"}, true, "--all"},
        UsageCase{"MissingSetting", {"-", "--service-id"}, true, "--service-id"},
        UsageCase{"EmptySetting", {"-", "--merchant-trans-id", "--merchant-trans-id", ""}, true, "--merchant-trans-id"},
        UsageCase{"ScenarioNoNumber", {"--scenario", "two"}, true, "--scenario"},
        UsageCase{"JUnitInAMissingFolder", {"-", "--junit", "--junit", "/nonexistent/junit.xml"}, true, "--junit"},
        UsageCase{"JUnitOntoAFolder", {"-", "--junit", "--junit", "DIR"}, true, "--junit"},
        UsageCase{"JUnitOntoADevice", {"-", "--junit", "--junit", "/dev/null"}, true, "--junit"},
        UsageCase{
            "SummaryInAMissingFolder", {"--summary-markdown", "/nonexistent/summary.md"}, true, "--summary-markdown"},
        UsageCase{"PageInAMissingFolder", {"--html", "/nonexistent/run.html"}, true, "--html"},
        UsageCase{"PageOntoAFolder", {"--html", "DIR"}, true, "--html"},
        UsageCase{"ArchiveInAMissingFolder", {"--har", "/nonexistent/run.har"}, true, "--har"},
        UsageCase{"ArchiveOntoADevice", {"--har", "/dev/null"}, true, "--har"},
        UsageCase{"PageAndArchiveOneFile", {"--html", "DIR/run.out", "--har", "DIR/run.out"}, true,
                  "is also the --html file"},
        UsageCase{"PageOverTheJUnitFile", {"--html", "DIR/./junit.xml", "--junit", "DIR/junit.xml", "-", "--junit"},
                  true, "is also the --junit file"},
        UsageCase{"KeyFileAFifo", {"--secret-key-file", "FIFO"}, false, "is not a regular file"},
        UsageCase{"RequestLogFolderTakesNoFile",
                  {"-", "--request-log-dir", "--request-log-dir", "/proc"},
                  true,
                  "--request-log-dir"},
        UsageCase{"PrepareUrlOfAnotherScheme",
                  {"-", "--prepare-url", "--prepare-url", "ftp://127.0.0.1/prepare"},
                  true,
                  "--prepare-url: \"ftp://127.0.0.1/prepare\" is no http:// or https:// address"},
        UsageCase{"CompleteUrlWithoutScheme", {"-", "--complete-url", "--complete-url", "127.0.0.1:8089/complete"}, true,
                  "--complete-url: \"127.0.0.1:8089/complete\" is no http"},
        UsageCase{"CatalogueUrlOfAFile", {"-", "--catalogue-url", "--catalogue-url", "file:///etc/passwd"}, true,
                  "--catalogue-url: \"file:///etc/passwd\" is no http"},
        UsageCase{"ZeroTimeout", {"--timeout", "0"}, true, "--timeout"},
        UsageCase{"UnknownColour", {"--color", "sometimes"}, true, "--color"},
        UsageCase{"MissingPublicKey",
                  {"-", "--public-key", "--public-key", "/nonexistent/public.pem"},
                  true,
                  "--public-key"}),
    CaseName());

TEST_F(RunnerTest, AScenarioIdTheCatalogueLacksIsAUsageErrorBeforeAnythingRuns) {
    startPeers();
    dir.write("junit.xml", "a report of an earlier run");
    const RunResult result = runAgainstSandbox({"--scenario", "1", "--scenario", "4242"});
    EXPECT_EQ(result.exitCode, runner::ExitCode::Usage);
    EXPECT_THAT(result.err, HasSubstr("--scenario 4242"));
    EXPECT_THAT(result.out, Not(HasSubstr("Выбран сценарий")));
    expectRunError(junit(), "--scenario 4242");
}

} // namespace
} // namespace tovra::test
