// The tovra-bench program's command line: help, version and wrong options end before any window opens.
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

// No display at all: none of these may need one.
const std::map<std::string, std::string> noDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};

TEST(BenchProgramOptions, HelpListsTheSharedOptionsAndVersionPrintsTheVersion) {
    TempDir dir;
    const ProgramResult help = runProgram(TOVRA_BENCH_PROGRAM, {"--help"}, noDisplay, dir.path());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* option :
         {"Usage: tovra-bench", "--prepare-url", "--complete-url", "--service-id", "--merchant-user-id",
          "--merchant-trans-id", "--catalogue-url", "--public-key", "--cacert", "TOVRA_SECRET_KEY"}) {
        EXPECT_THAT(help.out, HasSubstr(option));
    }
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr("--secret-key")));

    const ProgramResult version = runProgram(TOVRA_BENCH_PROGRAM, {"--version"}, noDisplay, dir.path());
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_THAT(version.out, ::testing::MatchesRegex("tovra-bench [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(BenchProgramOptions, AWrongOptionOrValueNamesItselfAndEndsWithTwo) {
    TempDir dir;
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"--secret-key", "x"}, "--secret-key"},
        {{"--public-key", "/nonexistent/public.pem"}, "--public-key"},
        {{"--catalogue-url"}, "--catalogue-url"},
    };
    for (const auto& [arguments, named] : cases) {
        const ProgramResult result = runProgram(TOVRA_BENCH_PROGRAM, arguments, noDisplay, dir.path());
        EXPECT_EQ(result.exitCode, 2) << named;
        EXPECT_THAT(result.err, HasSubstr("tovra-bench: "));
        EXPECT_THAT(result.err, HasSubstr(named));
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
} // namespace tovra::test
