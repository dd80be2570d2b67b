// tovra-sandbox --detach as a script starts it: the command returns once the sandbox serves, or with the reason it
// could not start; the pid file stops it.

#include "tests/sandbox/MerchantCall.h"
#include "tests/sandbox/SandboxProcess.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

// The sandbox goes on after its starting command has ended. With this process as the subreaper of its
// descendants, the sandbox becomes its child then, and can be waited for and is never left behind.
class DetachedSandbox : public ::testing::Test {
protected:
    DetachedSandbox() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~DetachedSandbox() override {
        if (fDaemon > 0 && !fEnded) {
            kill(fDaemon, SIGKILL);
            waitpid(fDaemon, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    std::vector<std::string> arguments(const std::string& cataloguePort = "0", const std::string& merchantPort = "0",
                                       std::vector<std::string> more = {}) const {
        std::vector<std::string> all = {"--catalogue-port", cataloguePort,  "--merchant-port",    merchantPort,
                                        "--state-dir",      state.string(), "--write-public-key", publicKey.string(),
                                        "--detach",         "--pid-file",   pidFile.string()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    ProgramResult start(const std::vector<std::string>& args) {
        ProgramResult result = runProgram(TOVRA_SANDBOX_PROGRAM, args, {}, dir.path());
        if (result.exitCode == 0 && std::filesystem::exists(pidFile)) {
            fDaemon = std::stoi(TempDir::read(pidFile));
        }
        return result;
    }

    // The exit code of the detached sandbox once it has ended (128 + the signal that ended it), or nothing when it
    // has not ended within the limit.
    std::optional<int> waitForEnd(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(fDaemon, &status, WNOHANG) == fDaemon) {
                fEnded = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

    // What the sandbox wrote to the starting command's standard output, until it was ready.
    std::string output() const { return TempDir::read(dir.path() / "program.out"); }

    TempDir dir;
    std::filesystem::path state = dir.path() / "state";
    std::filesystem::path publicKey = dir.path() / "public.pem";
    std::filesystem::path pidFile = dir.path() / "tovra-sandbox.pid";
    pid_t fDaemon = -1;
    bool fEnded = false;
};

int portIn(const std::string& output, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(label + " +http://127\\.0\\.0\\.1:([0-9]+)/"))) {
        return -1;
    }
    return std::stoi(match[1]);
}

TEST_F(DetachedSandbox, ReturnsOnceBothServersListenAndStopsOnSigtermRemovingItsPidFile) {
    const ProgramResult started = start(arguments());
    ASSERT_EQ(started.exitCode, 0) << started.err;
    ASSERT_GT(fDaemon, 0) << "no pid file";
    EXPECT_EQ(TempDir::read(pidFile), std::to_string(fDaemon) + "\n");
    EXPECT_EQ(std::filesystem::status(pidFile).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    EXPECT_THAT(TempDir::read(publicKey), HasSubstr("-----BEGIN PUBLIC KEY-----"));

    // Ready means serving: the first connection, made at once, is answered.
    const std::string out = output();
    httplib::Client catalogue("127.0.0.1", portIn(out, "Catalogue:"));
    const auto document = catalogue.Get("/xml/tovra_api_scenario2.xml");
    ASSERT_TRUE(document) << out;
    EXPECT_EQ(document->status, 200);
    httplib::Client merchant("127.0.0.1", portIn(out, "Prepare URL"));
    MerchantCall call;
    call.service_id = "20117";
    call.merchant_trans_id = "ORDER-4";
    call.amount = "12000";
    EXPECT_EQ(postForm(merchant, "/prepare", formBody(call.sign("sandbox-secret-key").fields())).value("error", 1), 0);
    EXPECT_THAT(out, HasSubstr("Stop with: kill " + std::to_string(fDaemon) + "\n"));

    kill(fDaemon, SIGTERM);
    EXPECT_EQ(waitForEnd(), 0);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

TEST_F(DetachedSandbox, RunsInASessionOfItsOwnWithStandardInputOnDevNull) {
    ASSERT_EQ(start(arguments()).exitCode, 0);
    ASSERT_GT(fDaemon, 0);
    EXPECT_EQ(getsid(fDaemon), fDaemon);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(fDaemon) + "/fd/0"), "/dev/null");
    kill(fDaemon, SIGTERM);
    EXPECT_EQ(waitForEnd(), 0);
}

TEST_F(DetachedSandbox, LeavesAPidFileThatAnotherProcessHasTakenOver) {
    ASSERT_EQ(start(arguments()).exitCode, 0);
    ASSERT_GT(fDaemon, 0);
    dir.write(pidFile.filename(), "4242\n"); // a sandbox started later over the same file
    kill(fDaemon, SIGTERM);
    EXPECT_EQ(waitForEnd(), 0);
    EXPECT_EQ(TempDir::read(pidFile), "4242\n");
}

// A start that fails ends the starting command with 1 and the reason, said once; nothing is left behind.
struct FailedStart {
    std::string name;
    bool catalogueTaken; // else the merchant's
    std::string message;
};
void PrintTo(const FailedStart& c, std::ostream* os) {
    *os << c.name;
}

class DetachedSandboxFailedStart : public DetachedSandbox, public ::testing::WithParamInterface<FailedStart> {};

TEST_P(DetachedSandboxFailedStart, EndsTheCommandWithOneAndTheReason) {
    LoopbackServer holder; // keeps its port taken
    const std::string taken = std::to_string(holder.port());
    const ProgramResult started = start(GetParam().catalogueTaken ? arguments(taken, "0") : arguments("0", taken));
    EXPECT_EQ(started.exitCode, 1) << started.err;
    const std::string message =
        std::regex_replace(GetParam().message, std::regex("\\{taken\\}"), std::to_string(holder.port()));
    EXPECT_THAT(started.err, HasSubstr("tovra-sandbox: " + message));
    EXPECT_EQ(started.err.find(message), started.err.rfind(message)) << "said twice: " << started.err;
    EXPECT_FALSE(std::filesystem::exists(pidFile));
    EXPECT_FALSE(std::filesystem::exists(publicKey));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, DetachedSandboxFailedStart,
    ::testing::Values(FailedStart{"MerchantPortTaken", false,
                                  "The merchant cannot listen on 127.0.0.1:{taken}: Address already in use"},
                      FailedStart{
                          "CataloguePortTaken", true,
                          "The payment system's side (catalogue and reports) cannot start: Port {taken} on 127.0.0.1"}),
    CaseName());

// Once ready, the sandbox holds neither of the starter's outputs: a shell's $(...) or a CI job's log ends with the
// command. What it says from then on goes to --log-file.
TEST_F(DetachedSandbox, LetsGoOfTheStartersOutputsAndWritesOnToItsLogFile) {
    const auto logFile = dir.path() / "tovra-sandbox.log";
    SandboxProcess starter(arguments("0", "0", {"--log-file", logFile.string(), "--merchant-fault", "upper-hex"}));
    ASSERT_TRUE(starter.outputsClosedWithin(std::chrono::seconds(30))) << starter.out() << starter.err();
    EXPECT_EQ(starter.wait(), 0) << starter.err();
    EXPECT_THAT(starter.out(), HasSubstr("Stop with: kill "));
    ASSERT_TRUE(std::filesystem::exists(pidFile));
    fDaemon = std::stoi(TempDir::read(pidFile));

    httplib::Client merchant("127.0.0.1", portIn(starter.out(), "Prepare URL"));
    MerchantCall call;
    call.service_id = "20117";
    call.merchant_trans_id = "ORDER-4";
    call.amount = "12000";
    EXPECT_EQ(postForm(merchant, "/prepare", formBody(call.sign("sandbox-secret-key").fields())).value("error", 0),
              -103);
    kill(fDaemon, SIGTERM);
    EXPECT_EQ(waitForEnd(), 0);
    const std::string log = TempDir::read(logFile);
    EXPECT_THAT(log, HasSubstr("tovra-sandbox: merchant: refused the signature of a Prepare"));
    EXPECT_THAT(log, HasSubstr("tovra-sandbox stopped.\n"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr("Prepare URL"))); // said to the starter, not again
}

TEST_F(DetachedSandbox, ALogFileThatCannotBeWrittenEndsTheStartWithTheReason) {
    const auto logFile = dir.path() / "no-such-folder" / "tovra-sandbox.log";
    const ProgramResult started = start(arguments("0", "0", {"--log-file", logFile.string()}));
    EXPECT_EQ(started.exitCode, 1) << started.err;
    EXPECT_THAT(started.err, HasSubstr("tovra-sandbox: Cannot write " + logFile.string() + ": No such file"));
    EXPECT_FALSE(std::filesystem::exists(pidFile));
    EXPECT_FALSE(std::filesystem::exists(publicKey));
}

struct DetachUsage {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};
void PrintTo(const DetachUsage& c, std::ostream* os) {
    *os << c.name;
}

class DetachedSandboxUsage : public ::testing::TestWithParam<DetachUsage> {};

TEST_P(DetachedSandboxUsage, IsAUsageErrorBeforeAnythingStarts) {
    TempDir dir;
    const ProgramResult result = runProgram(TOVRA_SANDBOX_PROGRAM, GetParam().arguments, {}, dir.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Options, DetachedSandboxUsage,
    ::testing::Values(DetachUsage{"DetachWithoutPidFile", {"--detach"}, "--detach needs --pid-file FILE"},
                      DetachUsage{"LogFileWithoutDetach", {"--log-file", "x.log"}, "--log-file requires --detach"},
                      DetachUsage{"EmptyPidFile", {"--pid-file", ""}, "--pid-file needs a path that is not empty"},
                      DetachUsage{"DetachWithCheck",
                                  {"--detach", "--pid-file", "p", "--check", "a.xml"},
                                  "--check excludes --detach"}),
    CaseName());

} // namespace
} // namespace tovra::test
