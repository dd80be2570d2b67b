// A full console run of a 1,000-scenario catalogue against a local payment system and reference merchant, beside
// the same run written with the bare libraries (bench/BareRun.h: libcurl, pugixml, nlohmann, OpenSSL), which makes
// the same signed calls and writes the same request log and a JUnit file of the verdicts, but keeps no activity
// log. Two pairs of rows:
//   RunnerScenario  in this process: runTovraRun beside bareRun;
//   RunnerProcess   as processes, from the spawn to the end: tovra-run beside tovra_runner_baseline, each
//                   process's own CPU time (user and system, from wait4) as "cpu_ms".
// Both sides of a pair do the same 1,000 calls an iteration. The servers run in this process, on their own threads.
#include "bench/BareRun.h"
#include "client/CurlGlobal.h"
#include "client/uJSONRequester.h"
#include "runner/Runner.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int scenarioCount = 1'000;

// Five hundred Prepare→Complete chains of one order, each chain its own payment system transaction.
tovra::TTovraScenarioList benchCatalogue() {
    tovra::TTovraScenarioList list;
    list.version = "bench-1000";
    for (int chain = 0; chain < scenarioCount / 2; ++chain) {
        for (const char* action : {"0", "1"}) {
            tovra::TTovrAPIScenario scenario;
            scenario.scenario_id = 2 * chain + (action[0] == '0' ? 1 : 2);
            scenario.scenario_name =
                std::string(action[0] == '0' ? "Prepare" : "Complete") + " заказа " + std::to_string(chain);
            scenario.scenario_desc = "Оплата заказа -1 в транзакции " + std::to_string(chain);
            scenario.req_tovra_trans_id = std::to_string(800'000 + chain);
            scenario.req_amount = "15000";
            scenario.req_merchant_trans_id = "-1";
            scenario.req_merchant_prepare_id = action[0] == '1' ? "%s" : "";
            scenario.req_action = action;
            scenario.req_error = "0";
            scenario.req_tovra_paydoc_id = std::to_string(900'000 + chain);
            scenario.rep_error = "0";
            scenario.sc_goto = action[0] == '0' ? scenario.scenario_id + 1 : 0;
            list.items.push_back(scenario);
        }
    }
    return list;
}

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return c; }
};

struct Peers {
    tovra::test::TempDir dir;
    tovra::test::KeyFiles keys = tovra::test::writeKeyFiles(dir);
    tovra::sandbox::SandboxAccount account;
    std::unique_ptr<tovra::sandbox::PaymentSystem> payments;
    std::unique_ptr<tovra::sandbox::ReferenceMerchant> merchant;

    Peers() {
        tovra::sandbox::PaymentSystemSettings settings;
        settings.privateKeyFile = keys.privateKey;
        settings.catalogue = benchCatalogue();
        payments = std::make_unique<tovra::sandbox::PaymentSystem>(std::move(settings));
        payments->start();
        merchant =
            std::make_unique<tovra::sandbox::ReferenceMerchant>(tovra::sandbox::sandboxMerchantSettings(account));
        merchant->start();
    }
};

void perScenario(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * scenarioCount);
    state.counters["per_scenario"] =
        benchmark::Counter(static_cast<double>(scenarioCount),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<std::string> runnerArguments(const Peers& peers) {
    return {"--prepare-url",
            peers.merchant->prepareUrl(),
            "--complete-url",
            peers.merchant->completeUrl(),
            "--service-id",
            peers.account.serviceId,
            "--merchant-user-id",
            peers.account.merchantUserId,
            "--merchant-trans-id",
            peers.account.orderIdBase,
            "--catalogue-url",
            peers.payments->catalogueUrl(),
            "--public-key",
            peers.keys.publicKey.string(),
            "--request-log-dir",
            peers.dir.path().string(),
            "--junit",
            (peers.dir.path() / "junit.xml").string(),
            "--quiet"};
}

tovra::bench::BareRunSettings bareSettings(const Peers& peers) {
    return {peers.payments->catalogueUrl(),
            peers.keys.publicKey.string(),
            peers.merchant->prepareUrl(),
            peers.merchant->completeUrl(),
            peers.account.serviceId,
            peers.account.secretKey,
            peers.account.orderIdBase,
            (peers.dir.path() / "bare").string(),
            (peers.dir.path() / "bare-junit.xml").string()};
}

void RunnerScenarioProject(benchmark::State& state) {
    Peers peers;
    std::vector<std::string> arguments = runnerArguments(peers);
    arguments.insert(arguments.begin(), "tovra-run");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    NullBuffer nothing;
    std::ostream out(&nothing);
    tovra::runner::RunnerEnvironment environment;
    environment.out = &out;
    environment.err = &out;
    environment.secretKey = peers.account.secretKey;
    for (auto _ : state) {
        if (tovra::runner::runTovraRun(static_cast<int>(argv.size()), argv.data(), environment) != 0) {
            state.SkipWithError("a scenario failed");
            break;
        }
    }
    perScenario(state);
}

void RunnerScenarioBaseline(benchmark::State& state) {
    Peers peers;
    const tovra::bench::BareRunSettings settings = bareSettings(peers);
    std::filesystem::create_directories(settings.logFolder);
    for (auto _ : state) {
        if (tovra::bench::bareRun(settings) != 0) {
            state.SkipWithError("a scenario failed");
            break;
        }
    }
    perScenario(state);
}

// Runs program with arguments and TOVRA_SECRET_KEY set, its output to /dev/null, and waits for its end. Gives its
// CPU time in milliseconds, or a negative number when it could not start or did not end with 0.
double runProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& secret) {
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::string secretVariable = "TOVRA_SECRET_KEY=" + secret;
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).substr(0, 17) != "TOVRA_SECRET_KEY=") {
            environment.push_back(*variable);
        }
    }
    environment.push_back(secretVariable.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void processRow(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& secret) {
    double cpu = 0;
    for (auto _ : state) {
        const double used = runProcess(program, arguments, secret);
        if (used < 0) {
            state.SkipWithError((program + " did not run every scenario").c_str());
            break;
        }
        cpu += used;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    perScenario(state);
}

void RunnerProcessProject(benchmark::State& state) {
    Peers peers;
    processRow(state, TOVRA_RUN_PROGRAM, runnerArguments(peers), peers.account.secretKey);
}

void RunnerProcessBaseline(benchmark::State& state) {
    Peers peers;
    const tovra::bench::BareRunSettings settings = bareSettings(peers);
    std::filesystem::create_directories(settings.logFolder);
    processRow(state, TOVRA_RUNNER_BASELINE_PROGRAM,
               {settings.catalogueUrl, settings.publicKeyFile, settings.prepareUrl, settings.completeUrl,
                settings.serviceId, settings.orderIdBase, settings.logFolder, settings.junitFile},
               peers.account.secretKey);
}

} // namespace

int main(int argc, char** argv) {
    const tovra::CurlGlobal curl;
    benchmark::RegisterBenchmark("RunnerScenario/project", RunnerScenarioProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RunnerScenario/baseline", RunnerScenarioBaseline)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RunnerProcess/project", RunnerProcessProject)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("RunnerProcess/baseline", RunnerProcessBaseline)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
