// The documented commands for running the catalogue in CI (the block the pages mark, and the manual pages'
// examples), run exactly as written (only their ports moved to free ones) against the built programs:
// documentation that drifts from the programs fails here.

#include "MarkdownTables.h"

#include "sandbox/SandboxCatalogue.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

// The comment that stands before the commands wherever the documentation puts them.
constexpr const char* kMarker = "<!-- ci-commands:";

struct Block {
    std::filesystem::path file;
    std::string commands;
};

// The shell block after the marker, in README.md or any Markdown file under docs/; exactly one must have it.
Block ciCommands(const std::filesystem::path& source) {
    const std::vector<std::filesystem::path> files = documentationFiles(source);
    std::vector<Block> found;
    for (const auto& file : files) {
        const std::string text = TempDir::read(file);
        for (auto at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + 1)) {
            const auto open = text.find("```sh\n", at);
            const auto close = open == std::string::npos ? open : text.find("\n```", open + 6);
            if (close == std::string::npos) {
                throw std::runtime_error(file.string() + ": no ```sh block after the ci-commands marker");
            }
            found.push_back({file, text.substr(open + 6, close + 1 - (open + 6))});
        }
    }
    if (found.size() != 1) {
        throw std::runtime_error("The ci-commands marker is in " + std::to_string(found.size()) +
                                 " places of the documentation; it must mark one block");
    }
    return found.front();
}

// The manual pages' examples that start the sandbox and run tovra-run against it, with roff's escapes for a dash
// and a backslash read as those characters: the commands a reader copies from the page.
std::vector<Block> manualCiExamples(const std::filesystem::path& source) {
    std::vector<Block> found;
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs" / "man")) {
        if (entry.path().extension() != ".in") {
            continue;
        }
        const std::string text = TempDir::read(entry.path());
        constexpr std::string_view open = ".nf\n.RS\n";
        for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
            const auto close = text.find(".RE\n", at);
            std::string commands = text.substr(at + open.size(), close - (at + open.size()));
            commands = std::regex_replace(commands, std::regex(R"(\\-)"), "-");
            commands = std::regex_replace(commands, std::regex(R"(\\e)"), "\\");
            if (commands.find("tovra-sandbox ") != std::string::npos &&
                commands.find("tovra-run ") != std::string::npos) {
                found.push_back({entry.path(), commands});
            }
        }
    }
    return found;
}

// A port that nothing listens on just now: the kernel's choice for a socket bound to port 0.
int freePort() {
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (sock < 0 || bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("No free port");
    }
    close(sock);
    return ntohs(address.sin_port);
}

// Runs a block as a CI step would, in a job's folder where build/sandbox/tovra-sandbox and build/runner/tovra-run
// (the README's paths) and tovra-sandbox and tovra-run on the PATH (the installed programs' names) are the built
// programs, and expects every scenario to have run and passed and the sandbox to have ended.
void expectRunsAsWritten(const Block& block) {
    SCOPED_TRACE(block.file.string() + ":\n" + block.commands);
    // What the documentation promises: a start that returns once ready, and a stop at the end.
    EXPECT_THAT(block.commands, HasSubstr("--detach"));
    EXPECT_THAT(block.commands, HasSubstr("--pid-file"));
    std::smatch junitOption;
    ASSERT_TRUE(std::regex_search(block.commands, junitOption, std::regex(R"(--junit ([^ \n]+))")));

    TempDir dir;
    std::filesystem::create_directories(dir.path() / "build" / "sandbox");
    std::filesystem::create_directories(dir.path() / "build" / "runner");
    std::filesystem::create_directories(dir.path() / "bin");
    for (const auto& link :
         {dir.path() / "build" / "sandbox" / "tovra-sandbox", dir.path() / "bin" / "tovra-sandbox"}) {
        std::filesystem::create_symlink(TOVRA_SANDBOX_PROGRAM, link);
    }
    for (const auto& link : {dir.path() / "build" / "runner" / "tovra-run", dir.path() / "bin" / "tovra-run"}) {
        std::filesystem::create_symlink(TOVRA_RUN_PROGRAM, link);
    }
    std::string commands = block.commands;
    commands = std::regex_replace(commands, std::regex("\\b8088\\b"), std::to_string(freePort()));
    commands = std::regex_replace(commands, std::regex("\\b8089\\b"), std::to_string(freePort()));
    dir.write("ci.sh", commands);

    // The sandbox outlives the shell: as the subreaper of its descendants this process can wait for it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // As a CI step runs it: bash with -e and pipefail, in the job's folder.
    const char* path = std::getenv("PATH");
    const ProgramResult result =
        runProgram("/bin/bash", {"-c", "cd \"$0\" && exec bash -e -o pipefail ci.sh", dir.path().string()},
                   {{"XDG_STATE_HOME", (dir.path() / "state").string()},
                    {"TOVRA_SECRET_KEY", ""},
                    {"PATH", (dir.path() / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")}},
                   dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    if (block.commands.find("--report") != std::string::npos) {
        EXPECT_THAT(result.out, HasSubstr("The report was registered."));
    }
    const std::string junit = TempDir::read(dir.path() / junitOption[1].str());
    const std::regex testCase("<testcase ");
    EXPECT_EQ(std::distance(std::sregex_iterator(junit.begin(), junit.end(), testCase), std::sregex_iterator()),
              static_cast<std::ptrdiff_t>(sandbox::sandboxCatalogue().items.size()))
        << junit;
    EXPECT_EQ(junit.find("<failure"), std::string::npos) << junit;
    // Stopped at the end: the sandbox ends, and its pid file goes with it.
    bool ended = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !ended && std::chrono::steady_clock::now() < deadline;) {
        int status = 0;
        const pid_t child = waitpid(-1, &status, WNOHANG);
        ended = child < 0 && errno == ECHILD;
        if (child > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the sandbox ended with status " << status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(ended) << "the sandbox still runs after the commands";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".pid") << entry.path();
    }
}

TEST(DocumentedCiCommands, RunEveryScenarioAgainstTheSandboxAndStopItAsWritten) {
    expectRunsAsWritten(ciCommands(TOVRA_SOURCE_DIR));
}

TEST(ManualCiExamples, RunEveryScenarioAgainstTheSandboxAndStopItAsWritten) {
    const std::vector<Block> examples = manualCiExamples(TOVRA_SOURCE_DIR);
    std::vector<std::string> pages;
    for (const Block& example : examples) {
        pages.push_back(example.file.filename().string());
        expectRunsAsWritten(example);
    }
    EXPECT_THAT(pages, ::testing::UnorderedElementsAre("tovra-run.1.in", "tovra-sandbox.1.in"));
}

} // namespace
} // namespace tovra::test
