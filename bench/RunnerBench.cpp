// A full console run of a 1,000-scenario catalogue against a local payment system and reference merchant, beside
// the same run written with the bare libraries (bench/BareRun.h: libcurl, pugixml, nlohmann, OpenSSL), which makes
// the same signed calls and writes the same request log and a JUnit file of the verdicts, but keeps no activity
// log. Its rows:
//   RunnerScenario  in this process: runTovraRun beside bareRun;
//   RunnerProcess   as processes, from the spawn to the end: tovra-run beside tovra_runner_baseline, each
//                   process's own CPU time (user and system) as "cpu_ms" and its peak resident memory (the kernel's
//                   high-water mark) as "peak_mb", as tovra_process_usage reports them from its wait4;
//   RunnerMemory/10000  the same processes over a catalogue of 10,000 scenarios, for their peak memory;
//   RunnerReports   in this process: runTovraRun writing the run's page and archive too (--html, --har) beside
//                   the same run without them, so that the ratio is what the two files add.
// Both sides of a pair do the same calls an iteration. The servers run in this process, on their own threads.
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
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr int scenarioCount = 1'000;
constexpr int largeScenarioCount = 10'000;

// Prepare→Complete chains of one order, each chain its own payment system transaction: scenarios / 2 of them.
tovra::TTovraScenarioList benchCatalogue(int scenarios) {
    tovra::TTovraScenarioList list;
    list.version = "bench-" + std::to_string(scenarios);
    for (int chain = 0; chain < scenarios / 2; ++chain) {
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

    explicit Peers(int scenarios = scenarioCount) {
        tovra::sandbox::PaymentSystemSettings settings;
        settings.privateKeyFile = keys.privateKey;
        settings.catalogue = benchCatalogue(scenarios);
        payments = std::make_unique<tovra::sandbox::PaymentSystem>(std::move(settings));
        payments->start();
        merchant =
            std::make_unique<tovra::sandbox::ReferenceMerchant>(tovra::sandbox::sandboxMerchantSettings(account));
        merchant->start();
    }
};

void perScenario(benchmark::State& state, int scenarios = scenarioCount) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * scenarios);
    state.counters["per_scenario"] = benchmark::Counter(
        static_cast<double>(scenarios), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

// runTovraRun over the peers' 1,000 scenarios, with the options added that each name a file in the peers' folder.
void runnerInProcess(benchmark::State& state, const std::vector<std::pair<std::string, std::string>>& files) {
    Peers peers;
    std::vector<std::string> arguments = runnerArguments(peers);
    arguments.insert(arguments.begin(), "tovra-run");
    for (const auto& [option, name] : files) {
        arguments.push_back(option);
        arguments.push_back((peers.dir.path() / name).string());
    }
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

void RunnerScenarioProject(benchmark::State& state) {
    runnerInProcess(state, {});
}

void RunnerReportsProject(benchmark::State& state) {
    runnerInProcess(state, {{"--html", "run.html"}, {"--har", "run.har"}});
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

// What a process used: its CPU time (user and system) and its peak resident memory.
struct ProcessUse {
    double cpuMs = 0;
    double peakMb = 0;
};

// Runs program with arguments and TOVRA_SECRET_KEY set, its output to /dev/null, through tovra_process_usage (which
// tells what the program alone used), and waits for its end. Gives what it used, or none when it could not start or
// did not end with 0.
std::optional<ProcessUse> runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::string& secret) {
    constexpr int usageFd = 3;
    std::vector<std::string> texts = {TOVRA_PROCESS_USAGE_PROGRAM, std::to_string(usageFd), program};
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

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], usageFd);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string told;
    char buffer[128];
    for (ssize_t got = 0; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) {
            break;
        }
        told.append(buffer, static_cast<std::size_t>(got > 0 ? got : 0));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    long long peakKib = 0;
    long long userUs = 0;
    long long systemUs = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(told.c_str(), "%lld %lld %lld", &peakKib, &userUs, &systemUs) != 3) {
        return std::nullopt;
    }
    return ProcessUse{static_cast<double>(userUs + systemUs) / 1e3, static_cast<double>(peakKib) / 1024.0};
}

void processRow(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments,
                const std::string& secret, int scenarios) {
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        const std::optional<ProcessUse> used = runProcess(program, arguments, secret);
        if (!used) {
            state.SkipWithError((program + " did not run every scenario").c_str());
            break;
        }
        cpu += used->cpuMs;
        peak += used->peakMb;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["peak_mb"] = benchmark::Counter(peak, benchmark::Counter::kAvgIterations);
    perScenario(state, scenarios);
}

void runnerProcessProject(benchmark::State& state, int scenarios) {
    Peers peers(scenarios);
    processRow(state, TOVRA_RUN_PROGRAM, runnerArguments(peers), peers.account.secretKey, scenarios);
}

void runnerProcessBaseline(benchmark::State& state, int scenarios) {
    Peers peers(scenarios);
    const tovra::bench::BareRunSettings settings = bareSettings(peers);
    std::filesystem::create_directories(settings.logFolder);
    processRow(state, TOVRA_RUNNER_BASELINE_PROGRAM,
               {settings.catalogueUrl, settings.publicKeyFile, settings.prepareUrl, settings.completeUrl,
                settings.serviceId, settings.orderIdBase, settings.logFolder, settings.junitFile},
               peers.account.secretKey, scenarios);
}

} // namespace

int main(int argc, char** argv) {
    const tovra::CurlGlobal curl;
    benchmark::RegisterBenchmark("RunnerScenario/project", RunnerScenarioProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RunnerScenario/baseline", RunnerScenarioBaseline)->Unit(benchmark::kMillisecond);
    // The names as the table pairs them: "<Row>/project[/arg]" beside "<Row>/baseline[/arg]".
    const auto processRows = [](const std::string& project, const std::string& baseline, int scenarios) {
        benchmark::RegisterBenchmark(project.c_str(),
                                     [scenarios](benchmark::State& state) { runnerProcessProject(state, scenarios); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(baseline.c_str(),
                                     [scenarios](benchmark::State& state) { runnerProcessBaseline(state, scenarios); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    processRows("RunnerProcess/project", "RunnerProcess/baseline", scenarioCount);
    processRows("RunnerMemory/project/10000", "RunnerMemory/baseline/10000", largeScenarioCount);
    benchmark::RegisterBenchmark("RunnerReports/project", RunnerReportsProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RunnerReports/baseline", RunnerScenarioProject)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
