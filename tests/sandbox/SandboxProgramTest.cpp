// The tovra-sandbox program as a user starts it: its settings, its key, its errors and its stop on a signal.

#include "client/CatalogueDocument.h"
#include "client/uJSONRequester.h"
#include "tests/sandbox/MerchantCall.h"
#include "tests/sandbox/SandboxProcess.h"
#include "tests/support/CaseName.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

std::string printedValue(const std::string& output, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(label + " +(\\S+)"))) {
        return {};
    }
    return match[1];
}

// Runs the program on free ports in a fresh state folder until it has printed its settings.
class RunningSandbox : public ::testing::Test {
protected:
    std::vector<std::string> arguments() const {
        return {
            "--catalogue-port", "0", "--merchant-port", "0", "--state-dir", stateFolder.string(), "--write-public-key",
            publicKey.string()};
    }

    TempDir dir;
    std::filesystem::path stateFolder = dir.path() / "state" / "tovra-sandbox";
    std::filesystem::path publicKey = dir.path() / "public.pem";
};

TEST_F(RunningSandbox, PrintsTheSettingsServesTheCatalogueAndStopsOnSigterm) {
    SandboxProcess sandbox(arguments());
    ASSERT_TRUE(sandbox.waitForOutput("Stop with Ctrl+C.")) << sandbox.out() << sandbox.err();

    const std::string catalogue = printedValue(sandbox.out(), "Catalogue:");
    const std::string prepare = printedValue(sandbox.out(), "Prepare URL");
    ASSERT_THAT(catalogue, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/xml/tovra_api_scenario2\\.xml"));
    ASSERT_THAT(prepare, ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/prepare"));
    EXPECT_EQ(printedValue(sandbox.out(), "service_id"), "20117");
    EXPECT_EQ(printedValue(sandbox.out(), "merchant_user_id"), "sandbox-merchant");
    EXPECT_EQ(printedValue(sandbox.out(), "secret_key"), "sandbox-secret-key");
    EXPECT_EQ(printedValue(sandbox.out(), "merchant_trans_id"), "ORDER");

    // The key is written only once both servers listen.
    EXPECT_THAT(TempDir::read(publicKey), HasSubstr("-----BEGIN PUBLIC KEY-----"));
    const auto keyMode = std::filesystem::status(stateFolder / "private.pem").permissions();
    EXPECT_EQ(keyMode, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(stateFolder).permissions(), std::filesystem::perms::owner_all);

    const std::smatch port = [&] {
        std::smatch match;
        std::regex_search(catalogue, match, std::regex(":([0-9]+)/"));
        return match;
    }();
    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    const auto document = client.Get("/xml/tovra_api_scenario2.xml");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, 200);
    EXPECT_THAT(document->body, HasSubstr("<scenario"));

    sandbox.signal(SIGTERM);
    EXPECT_EQ(sandbox.wait(), 0) << sandbox.err();
    EXPECT_THAT(sandbox.out(), HasSubstr("tovra-sandbox stopped."));
}

TEST_F(RunningSandbox, SaysWhichFaultsItsMerchantHasAndLogsEachRefusedSignatureWithoutTheSecret) {
    auto withFaults = arguments();
    withFaults.insert(withFaults.end(), {"--merchant-fault", "upper-hex", "--merchant-fault", "race", "--fault-window",
                                         "0", "--secret-key", "a-secret-of-ours"});
    SandboxProcess sandbox(withFaults);
    ASSERT_TRUE(sandbox.waitForOutput("Stop with Ctrl+C.")) << sandbox.out() << sandbox.err();
    EXPECT_THAT(sandbox.out(),
                HasSubstr("Merchant faults: race (window 0 ms) upper-hex - the merchant is wrong on purpose\n"));

    MerchantCall call;
    call.service_id = "20117";
    call.merchant_trans_id = "ORDER-4";
    call.amount = "12000";
    call.sign("a-secret-of-ours");
    std::smatch port;
    const std::string prepareUrl = printedValue(sandbox.out(), "Prepare URL");
    ASSERT_TRUE(std::regex_search(prepareUrl, port, std::regex(":([0-9]+)/")));
    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    const auto answer = postForm(client, "/prepare", formBody(call.fields()));
    EXPECT_EQ(answer.value("error", 0), -103) << answer.dump();

    sandbox.signal(SIGTERM);
    ASSERT_EQ(sandbox.wait(), 0) << sandbox.err();
    std::string upper = call.sign_string;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_THAT(sandbox.err(), HasSubstr("tovra-sandbox: merchant: refused the signature of a Prepare (tovra_trans_id "
                                         "\"500001\"): computed " +
                                         upper + ", received \"" + call.sign_string + "\"\n"));
    EXPECT_THAT(sandbox.err(), ::testing::Not(HasSubstr("a-secret-of-ours")));
}

TEST_F(RunningSandbox, KeepsItsKeyFromOneStartToTheNext) {
    {
        SandboxProcess first(arguments());
        ASSERT_TRUE(first.waitForOutput("Stop with Ctrl+C.")) << first.err();
        first.signal(SIGINT);
        ASSERT_EQ(first.wait(), 0) << first.err();
    }
    const std::string firstKey = TempDir::read(publicKey);
    std::filesystem::remove(publicKey);
    // A key file that others could read is narrowed again.
    std::filesystem::permissions(stateFolder / "private.pem", std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);

    SandboxProcess second(arguments());
    ASSERT_TRUE(second.waitForOutput("Stop with Ctrl+C.")) << second.err();
    EXPECT_EQ(TempDir::read(publicKey), firstKey);
    EXPECT_EQ(std::filesystem::status(stateFolder / "private.pem").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(RunningSandbox, AKeyFileThatIsNoKeyIsAClearError) {
    std::filesystem::create_directories(stateFolder);
    dir.write("state/tovra-sandbox/private.pem", "not a key");

    SandboxProcess sandbox(arguments());
    EXPECT_EQ(sandbox.wait(), 1);
    EXPECT_THAT(sandbox.err(), HasSubstr("Cannot read the private key " + (stateFolder / "private.pem").string()));
    EXPECT_FALSE(std::filesystem::exists(publicKey));
    EXPECT_EQ(TempDir::read(stateFolder / "private.pem"), "not a key"); // never replaced behind the user's back
}

// ---------------------------------------------------------------------------------------------------------------
// A scenario file of the user's own.

// Three scenarios of the sandbox's order book; goto names the given id.
std::string scenarioFile(const std::string& version, const std::string& lastGoto = "0") {
    std::string text = "<tovra_api><version>" + version + "</version><sign>theirs</sign>\n";
    const auto add = [&](const std::string& id, const std::string& name, const std::string& action,
                         const std::string& expected, const std::string& next) {
        text += "<scenario><scenario_id>" + id + "</scenario_id><scenario_name>" + name +
                "</scenario_name><scenario_desc/><req_tovra_trans_id>5</req_tovra_trans_id>"
                "<req_amount>15000</req_amount><req_merchant_trans_id>-1</req_merchant_trans_id>"
                "<req_merchant_prepare_id>%s</req_merchant_prepare_id><req_action>" +
                action +
                "</req_action><req_error>0</req_error><req_error_note/><req_tovra_paydoc_id/><req_secret_key/>"
                "<rep_tovra_trans_id/><rep_merchant_trans_id/><rep_merchant_prepare_id/><rep_merchant_confirm_id/>"
                "<rep_error>" +
                expected + "</rep_error><rep_error_note/><goto>" + next + "</goto></scenario>\n";
    };
    add("1", "Оплата", "0", "0", "2");
    add("2", "Завершение", "1", "0", "0");
    add("3", "Ещё раз", "1", "-107", lastGoto);
    return text + "</tovra_api>\n";
}

std::string catalogueFrom(const std::string& catalogueUrl) {
    std::smatch port;
    std::regex_search(catalogueUrl, port, std::regex(":([0-9]+)/"));
    httplib::Client client("127.0.0.1", std::stoi(port[1]));
    const auto answer = client.Get("/xml/tovra_api_scenario2.xml");
    if (!answer || answer->status != 200) {
        throw std::runtime_error("The catalogue did not download");
    }
    return answer->body;
}

TEST_F(RunningSandbox, ServesTheUsersScenarioFileSignedAndReadsItAgainWhenItChanges) {
    const auto file = dir.write("mine.xml", scenarioFile("mine-1", "9"));
    auto withFile = arguments();
    withFile.insert(withFile.end(), {"--scenarios", file.string()});
    SandboxProcess sandbox(withFile);
    ASSERT_TRUE(sandbox.waitForOutput("Stop with Ctrl+C.")) << sandbox.out() << sandbox.err();
    EXPECT_THAT(sandbox.out(), HasSubstr("Scenarios:     " + file.string()));

    const std::string catalogueUrl = printedValue(sandbox.out(), "Catalogue:");
    TTovraScenarioList served;
    ASSERT_EQ(readCatalogueDocument(catalogueFrom(catalogueUrl), served), std::nullopt);
    EXPECT_EQ(served.version, "mine-1");
    ASSERT_EQ(served.items.size(), 3u);
    EXPECT_EQ(served.items[1].scenario_name, "Завершение");
    EXPECT_EQ(served.url_reg, printedValue(sandbox.out(), "Reports:"));
    // Signed with the sandbox's key, whose public half it wrote: the bench's integrity check passes.
    EXPECT_EQ(test::publicDecrypt(publicKey, served.sign), TTovraRequester::md5(catalogueIntegrityText(served)));

    dir.write("mine.xml", scenarioFile("mine-2"));
    ASSERT_EQ(readCatalogueDocument(catalogueFrom(catalogueUrl), served), std::nullopt);
    EXPECT_EQ(served.version, "mine-2");
    EXPECT_EQ(test::publicDecrypt(publicKey, served.sign), TTovraRequester::md5(catalogueIntegrityText(served)));

    dir.write("mine.xml", "<tovra_api><version>mine-3</version><scenario><scenario_id>1</scenario_id>");
    ASSERT_EQ(readCatalogueDocument(catalogueFrom(catalogueUrl), served), std::nullopt);
    EXPECT_EQ(served.version, "mine-2");

    sandbox.signal(SIGTERM);
    EXPECT_EQ(sandbox.wait(), 0);
    // The first read's warning names its scenario; the broken save says why it was not taken.
    EXPECT_THAT(sandbox.err(), HasSubstr("warning: Scenario 3 \"Ещё раз\": goto 9 names no scenario in the file"));
    EXPECT_THAT(sandbox.err(), HasSubstr(file.string() + ": "));
    EXPECT_THAT(sandbox.err(), HasSubstr("the last good catalogue is served"));
}

// Files the bench would refuse: the sandbox does not start, and --check says the same.
struct BadScenarioFile {
    std::string name;
    std::string text;
    std::string message;
};

void PrintTo(const BadScenarioFile& c, std::ostream* os) {
    *os << c.name;
}

class SandboxBadScenarioFile : public RunningSandbox, public ::testing::WithParamInterface<BadScenarioFile> {};

TEST_P(SandboxBadScenarioFile, EndsWithTheReadersMessageAndTheLineAndColumn) {
    const auto file = dir.write("mine.xml", GetParam().text);
    for (const std::string mode : {"--scenarios", "--check"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> withFile = mode == "--check" ? std::vector<std::string>{} : arguments();
        withFile.insert(withFile.end(), {mode, file.string()});
        SandboxProcess sandbox(withFile);
        EXPECT_EQ(sandbox.wait(), 1) << sandbox.out();
        EXPECT_THAT(sandbox.err(), HasSubstr("tovra-sandbox: " + file.string() + ": " + GetParam().message));
        EXPECT_FALSE(std::filesystem::exists(publicKey));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SandboxBadScenarioFile,
    ::testing::Values(
        BadScenarioFile{"NotXml", "<tovra_api>\n<version>1</version>\n<scenario>\n",
                        "Start-end tags mismatch at line 3, column 11"},
        BadScenarioFile{"ElementMissing",
                        "<tovra_api>\n  <scenario><scenario_id>1</scenario_id></scenario>\n</tovra_api>",
                        "Scenario 1 (document position 1): element \"scenario_name\" is missing at line 2, column 3"},
        BadScenarioFile{"IdNotANumber",
                        std::regex_replace(scenarioFile("1"), std::regex("<scenario_id>2<"), "\n <scenario_id>two<"),
                        "Scenario 2 (document position 4): element \"scenario_id\" is not a 32-bit integer: \"two\" "
                        "at line 4, column 2"},
        BadScenarioFile{"Empty", "", "No document element found"}),
    test::CaseName());

TEST(SandboxProgram, CheckPrintsTheTableAndFailsOnAWarning) {
    test::TempDir dir;
    SandboxProcess good({"--check", dir.write("good.xml", scenarioFile("1")).string()});
    EXPECT_EQ(good.wait(), 0) << good.err();
    EXPECT_THAT(good.out(), HasSubstr("id  name        action    expected error  successor\n"
                                      "1   Оплата      Prepare   0               2\n"
                                      "2   Завершение  Complete  0               -\n"
                                      "3   Ещё раз     Complete  -107            -\n"
                                      "3 scenarios, 0 warnings\n"));
    EXPECT_EQ(good.err(), "");

    SandboxProcess doubtful({"--check", dir.write("doubtful.xml", scenarioFile("1", "4")).string()});
    EXPECT_EQ(doubtful.wait(), 1);
    EXPECT_THAT(doubtful.out(), HasSubstr("3 scenarios, 1 warning\n"));
    EXPECT_THAT(doubtful.err(), HasSubstr("tovra-sandbox: warning: Scenario 3 \"Ещё раз\": goto 4 names no scenario"));
}

TEST(SandboxProgram, CheckFindsTheScenariosThatCanNeverRunWithTheirLines) {
    test::TempDir dir;
    std::string text = scenarioFile("1");
    text =
        std::regex_replace(text, std::regex("(Ещё раз.*)<req_action>1</req_action>"), "$1<req_action>abc</req_action>");
    text = std::regex_replace(text, std::regex("<req_merchant_prepare_id>%s(</req_merchant_prepare_id><req_action>0)"),
                              "<req_merchant_prepare_id>%d$1");
    SandboxProcess check({"--check", dir.write("never.xml", text).string()});
    EXPECT_EQ(check.wait(), 1);
    EXPECT_THAT(check.out(), HasSubstr("3 scenarios, 2 warnings\n"));
    EXPECT_THAT(check.err(), HasSubstr("tovra-sandbox: warning: Scenario 1 \"Оплата\": its req_merchant_prepare_id "
                                       "cannot be formatted: Format '%d' invalid or incompatible with argument; the "
                                       "bench stops with an error before sending its call (line 2)\n"));
    EXPECT_THAT(check.err(), HasSubstr("tovra-sandbox: warning: Scenario 3 \"Ещё раз\": its req_action \"abc\" is "
                                       "no integer, so the bench stops with an error before sending its call (line "
                                       "4)\n"));
}

TEST(SandboxProgram, WritesTheBuiltInScenariosAsAStartThatChecksCleanAndNeverOverwrites) {
    test::TempDir dir;
    const auto file = dir.path() / "start.xml";
    SandboxProcess writer({"--write-scenarios", file.string()});
    EXPECT_EQ(writer.wait(), 0) << writer.err();
    EXPECT_THAT(writer.out(), HasSubstr("Wrote the sandbox's 13 scenarios to " + file.string()));

    SandboxProcess check({"--check", file.string()});
    EXPECT_EQ(check.wait(), 0) << check.err();
    EXPECT_THAT(check.out(), HasSubstr("13 scenarios, 0 warnings"));

    dir.write("start.xml", "my own scenarios");
    SandboxProcess again({"--write-scenarios", file.string()});
    EXPECT_EQ(again.wait(), 1);
    EXPECT_THAT(again.err(), HasSubstr("an existing file is never replaced"));
    EXPECT_EQ(TempDir::read(file), "my own scenarios");
}

// --help and --version answer on standard output and end with 0, as a POSIX tool's do.
TEST(SandboxProgram, HelpListsEveryOptionAndVersionNamesTheProgram) {
    SandboxProcess help({"--help"});
    EXPECT_EQ(help.wait(), 0) << help.err();
    EXPECT_THAT(help.out(), HasSubstr("Usage: tovra-sandbox [OPTIONS]"));
    for (const char* option :
         {"--catalogue-port N", "--merchant-port N", "--state-dir PATH", "--secret-key KEY", "--write-public-key PATH",
          "--merchant-fault NAME", "--fault-window MS", "--version", "--help"}) {
        EXPECT_THAT(help.out(), HasSubstr(option));
    }
    EXPECT_THAT(help.out(), HasSubstr("2 for a usage error"));

    SandboxProcess version({"--version"});
    EXPECT_EQ(version.wait(), 0) << version.err();
    EXPECT_THAT(version.out(), ::testing::MatchesRegex("tovra-sandbox [0-9]+(\\.[0-9]+)*\n"));
}

// Starts that must end at once with a message and a non-zero code.
struct StartError {
    std::string name;
    std::vector<std::string> arguments; // "{taken}" stands for a port that is in use, "{dir}" for a temp folder
    int exitCode;
    std::string message;
};

void PrintTo(const StartError& e, std::ostream* os) {
    *os << e.name;
}

class SandboxStartError : public ::testing::TestWithParam<StartError> {};

TEST_P(SandboxStartError, EndsWithAClearMessage) {
    TempDir dir;
    dir.write("file", "a file where a folder should be");
    LoopbackServer holder; // keeps its port taken for the whole test
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        argument = std::regex_replace(argument, std::regex("\\{taken\\}"), std::to_string(holder.port()));
        argument = std::regex_replace(argument, std::regex("\\{dir\\}"), dir.path().string());
        arguments.push_back(argument);
    }
    std::string message =
        std::regex_replace(GetParam().message, std::regex("\\{taken\\}"), std::to_string(holder.port()));
    message = std::regex_replace(message, std::regex("\\{dir\\}"), dir.path().string());

    SandboxProcess sandbox(arguments);
    EXPECT_EQ(sandbox.wait(), GetParam().exitCode) << sandbox.out();
    EXPECT_THAT(sandbox.err(), HasSubstr(message));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "public.pem"));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SandboxStartError,
    ::testing::Values(
        StartError{"CataloguePortTaken",
                   {"--catalogue-port", "{taken}", "--merchant-port", "0", "--state-dir", "{dir}/state",
                    "--write-public-key", "{dir}/public.pem"},
                   1,
                   "payment system's side (catalogue and reports) cannot start: Port {taken} on 127.0.0.1"},
        StartError{"CataloguePortTakenNamesTheWayOut",
                   {"--catalogue-port", "{taken}", "--merchant-port", "0", "--state-dir", "{dir}/state"},
                   1,
                   "Stop the program that holds port {taken} (perhaps another tovra-sandbox) or choose another "
                   "with --catalogue-port; the bench then needs a build with a matching TOVRA_CATALOGUE_HOST"},
        StartError{
            "MerchantPortTaken",
            {"--catalogue-port", "0", "--merchant-port", "{taken}", "--state-dir", "{dir}/state", "--write-public-key",
             "{dir}/public.pem"},
            1,
            "merchant cannot listen on 127.0.0.1:{taken}: Address already in use (another program holds the port); "
            "--merchant-port chooses another port"},
        StartError{"StateFolderUnderAFile",
                   {"--catalogue-port", "0", "--merchant-port", "0", "--state-dir", "{dir}/file/state",
                    "--write-public-key", "{dir}/public.pem"},
                   1,
                   "Cannot create the state folder {dir}/file/state"},
        StartError{"StateFolderIsAFile",
                   {"--catalogue-port", "0", "--merchant-port", "0", "--state-dir", "{dir}/file"},
                   1,
                   "Cannot use the state folder"},
        StartError{"PortOutOfRange", {"--merchant-port", "65536"}, 2, "--merchant-port takes a port number"},
        StartError{"PortNotANumber",
                   {"--catalogue-port", "abc"},
                   2,
                   "--catalogue-port takes a port number from 0 to 65535, not 'abc'"},
        StartError{"UnknownOption", {"--verbose"}, 2, "unknown option '--verbose'"},
        StartError{"UnknownFault",
                   {"--merchant-fault", "race", "--merchant-fault", "racing"},
                   2,
                   "--merchant-fault: no fault is named 'racing'; the faults are race, slow-commit,"},
        StartError{"NegativeFaultWindow",
                   {"--fault-window", "-1"},
                   2,
                   "--fault-window takes a whole number of milliseconds, 0 or more, not '-1'"},
        StartError{"FaultWindowNotANumber",
                   {"--fault-window", "1.5"},
                   2,
                   "--fault-window takes a whole number of milliseconds, 0 or more, not '1.5'"},
        StartError{"UnexpectedArgument", {"serve"}, 2, "unexpected argument 'serve'"},
        StartError{"MissingValue", {"--state-dir"}, 2, "--state-dir: 1 required PATH missing"},
        StartError{
            "CheckWithScenarios", {"--check", "a.xml", "--scenarios", "b.xml"}, 2, "--scenarios excludes --check"}),
    test::CaseName());

} // namespace
} // namespace tovra::test
