// The options the bench's window and the console runner share: what they fill, and how a wrong one ends.
#include "window/CommandLine.h"

#include "tests/support/CaseName.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/TempDir.h"
#include "window/FileVersion.h"

#include <CLI/CLI.hpp>
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <sstream>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

struct Parsed {
    std::optional<int> exit;
    std::string out;
    std::string err;
};

class CommandLineTest : public ::testing::Test {
protected:
    Parsed parse(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "tovra-test");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        std::ostringstream out;
        std::ostringstream err;
        Parsed parsed;
        parsed.exit = parseCommandLine(app, static_cast<int>(argv.size()), argv.data(), out, err);
        parsed.out = out.str();
        parsed.err = err.str();
        return parsed;
    }

    TempDir dir;
    std::filesystem::path keyFile = dir.write("public.pem", "a key");
    CLI::App app{"A program taking the shared options", "tovra-test"};
    CommandLineSettings settings;

    void SetUp() override { addSharedOptions(app, settings); }
};

TEST_F(CommandLineTest, FillsTheBoxesGivenAndLeavesTheOthers) {
    const Parsed parsed =
        parse({"--prepare-url", "http://127.0.0.1:1/prepare", "--complete-url=http://127.0.0.1:1/complete",
               "--service-id", "20117", "--merchant-trans-id", "ORDER"});
    ASSERT_FALSE(parsed.exit) << parsed.err;

    FakeToolkit toolkit;
    toolkit.boxes[TextBox::MerchantUserId] = "typed before";
    fillBoxes(settings, std::string("key"), toolkit);
    EXPECT_EQ(toolkit.boxes[TextBox::PrepareURL], "http://127.0.0.1:1/prepare");
    EXPECT_EQ(toolkit.boxes[TextBox::CompleteURL], "http://127.0.0.1:1/complete");
    EXPECT_EQ(toolkit.boxes[TextBox::ServiceID], "20117");
    EXPECT_EQ(toolkit.boxes[TextBox::MerchantTransId], "ORDER");
    EXPECT_EQ(toolkit.boxes[TextBox::MerchantUserId], "typed before");
    EXPECT_EQ(toolkit.boxes[TextBox::SecretKey], "key");

    FakeToolkit withoutKey;
    fillBoxes(settings, std::nullopt, withoutKey);
    EXPECT_EQ(withoutKey.boxes.count(TextBox::SecretKey), 0u);
}

TEST_F(CommandLineTest, MovesTheCatalogueTheKeyTheCaAndTheRequestLog) {
    const Parsed parsed = parse({"--catalogue-url", "http://127.0.0.1:9/c.xml", "--public-key", keyFile.string(),
                                 "--cacert", keyFile.string(), "--request-log-dir", dir.path().string()});
    ASSERT_FALSE(parsed.exit) << parsed.err;

    WindowSettings window;
    applyCommandLine(settings, window);
    EXPECT_EQ(window.requester.catalogueUrl, "http://127.0.0.1:9/c.xml");
    EXPECT_EQ(window.publicKeyPath, keyFile);
    EXPECT_EQ(window.requester.caBundle, keyFile.string());
    EXPECT_EQ(window.requester.logDirectory, dir.path());
}

TEST_F(CommandLineTest, TheTimeLimitIsEachExchangesAndNoConnectionWaitsLonger) {
    const Parsed parsed = parse({"--timeout", "2.5"});
    ASSERT_FALSE(parsed.exit) << parsed.err;
    WindowSettings window;
    applyCommandLine(settings, window);
    EXPECT_EQ(window.requester.exchangeTimeout, std::chrono::milliseconds(2500));
    EXPECT_EQ(window.requester.connectTimeout, std::chrono::milliseconds(2500));

    CLI::App longer{"", "tovra-test"};
    CommandLineSettings longerSettings;
    addSharedOptions(longer, longerSettings);
    const char* argv[] = {"tovra-test", "--timeout", "120"};
    longer.parse(3, argv);
    WindowSettings patient;
    applyCommandLine(longerSettings, patient);
    EXPECT_EQ(patient.requester.exchangeTimeout, std::chrono::seconds(120));
    EXPECT_EQ(patient.requester.connectTimeout, RequesterSettings().connectTimeout);
}

TEST_F(CommandLineTest, WithoutOptionsTheBuiltInSettingsStay) {
    ASSERT_FALSE(parse({}).exit);
    WindowSettings window;
    applyCommandLine(settings, window);
    const WindowSettings untouched;
    EXPECT_EQ(window.requester.catalogueUrl, untouched.requester.catalogueUrl);
    EXPECT_EQ(window.publicKeyPath, untouched.publicKeyPath);
    EXPECT_EQ(window.requester.caBundle, "");
    EXPECT_EQ(window.requester.logDirectory, untouched.requester.logDirectory);
}

TEST_F(CommandLineTest, HelpAndVersionGoToStandardOutputAndEndWithZero) {
    const Parsed help = parse({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_THAT(help.out, HasSubstr("--catalogue-url"));
    EXPECT_THAT(help.out, HasSubstr("--prepare-url"));
    EXPECT_EQ(help.err, "");

    const Parsed version = parse({"--version"});
    EXPECT_EQ(version.exit, 0);
    EXPECT_EQ(version.out, "tovra-test " + programVersion() + "\n");
    EXPECT_THAT(programVersion(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
}

struct WrongCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* named; // what the message must name
};

void PrintTo(const WrongCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineWrongTest : public CommandLineTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(CommandLineWrongTest, NamesTheWrongOptionOrValueAndEndsWithTwo) {
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "DIR") {
            argument = dir.path().string();
        }
    }
    const Parsed parsed = parse(arguments);
    EXPECT_EQ(parsed.exit, 2);
    EXPECT_EQ(parsed.out, "");
    EXPECT_THAT(parsed.err, ::testing::StartsWith("tovra-test: "));
    EXPECT_THAT(parsed.err, HasSubstr(GetParam().named));
    EXPECT_THAT(parsed.err, HasSubstr("Try 'tovra-test --help'"));
}

INSTANTIATE_TEST_SUITE_P(
    Wrong, CommandLineWrongTest,
    ::testing::Values(WrongCase{"UnknownOption", {"--colour"}, "--colour"},
                      WrongCase{"MissingValue", {"--service-id"}, "--service-id"},
                      WrongCase{"EmptyCatalogueUrl", {"--catalogue-url", ""}, "--catalogue-url"},
                      WrongCase{"MissingPublicKey", {"--public-key", "/nonexistent/public.pem"}, "--public-key"},
                      WrongCase{"MissingCaBundle", {"--cacert", "/nonexistent/ca.pem"}, "--cacert"},
                      WrongCase{"AFolderAsCaBundle", {"--cacert", "DIR"}, "--cacert"},
                      WrongCase{"MissingLogFolder", {"--request-log-dir", "/nonexistent/logs"}, "--request-log-dir"},
                      WrongCase{"LogFolderThatTakesNoFile", {"--request-log-dir", "/proc"}, "--request-log-dir"},
                      WrongCase{"LogFolderThatIsADevice", {"--request-log-dir", "/dev/null"}, "--request-log-dir"},
                      WrongCase{"ZeroTimeout", {"--timeout", "0"}, "--timeout"},
                      WrongCase{"NegativeTimeout", {"--timeout", "-1"}, "--timeout"},
                      WrongCase{"TimeoutNoNumber", {"--timeout", "soon"}, "--timeout: the time limit is a number of seconds"},
                      WrongCase{"TimeoutOverADay", {"--timeout", "86401"}, "--timeout"},
                      WrongCase{"AStrayArgument", {"stray"}, "stray"}),
    CaseName());

// The console programs' key: a key file named wins over the environment, and each way without a key says which.
struct KeyCase {
    const char* name;
    const char* fileContents; // nullptr: no --secret-key-file; "MISSING": a file that does not exist
    mode_t mode;
    std::optional<std::string> environment;
    std::optional<std::string> key;
    const char* error;   // a part of it; "" for none
    const char* warning; // a part of it; "" for none
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleSecretKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConsoleSecretKey, ComesFromTheFileOrElseTheEnvironment) {
    TempDir dir;
    std::filesystem::path file;
    if (GetParam().fileContents != nullptr) {
        file = std::string(GetParam().fileContents) == "MISSING" ? dir.path() / "missing"
                                                                 : dir.write("key", GetParam().fileContents);
        if (std::filesystem::exists(file)) {
            ::chmod(file.c_str(), GetParam().mode);
        }
    }

    const SecretKeyFile chosen = consoleSecretKey(file, GetParam().environment);

    EXPECT_EQ(chosen.key, GetParam().key);
    EXPECT_EQ(chosen.error.empty(), std::string(GetParam().error).empty()) << chosen.error;
    EXPECT_THAT(chosen.error, HasSubstr(GetParam().error));
    EXPECT_EQ(chosen.warning.empty(), std::string(GetParam().warning).empty()) << chosen.warning;
    EXPECT_THAT(chosen.warning, HasSubstr(GetParam().warning));
}

INSTANTIATE_TEST_SUITE_P(Sources, ConsoleSecretKey,
                         ::testing::Values(KeyCase{"FromTheEnvironment", nullptr, 0600, "env-key", "env-key", "", ""},
                                           KeyCase{"None", nullptr, 0600, std::nullopt, std::nullopt,
                                                   "no secret key: set TOVRA_SECRET_KEY or give --secret-key-file PATH",
                                                   ""},
                                           KeyCase{"TheFileWins", "file-key\n", 0600, "env-key", "file-key", "", ""},
                                           KeyCase{"AFileOthersMayRead", "file-key\n", 0644, std::nullopt, "file-key",
                                                   "", "--secret-key-file: permissions 0644 for "},
                                           KeyCase{"AMissingFileIsNoFallBack", "MISSING", 0600, "env-key", std::nullopt,
                                                   "--secret-key-file: cannot read ", ""},
                                           KeyCase{"AnEmptyFirstLine", "\nfile-key\n", 0600, std::nullopt, std::nullopt,
                                                   "--secret-key-file: the first line of ", ""}),
                         CaseName());

} // namespace
} // namespace tovra::test
