// A full console run of a 1,000-scenario catalogue against a local reference merchant, next to the bare exchanges
// the same run makes. Both rows do 1,000 calls an iteration, so their per-scenario times compare directly: the
// difference is the runner's own cost (catalogue load and check, building, logging and judging each call, the
// summary and the JUnit file).
#include "client/CurlGlobal.h"
#include "client/uJSONRequester.h"
#include "runner/Runner.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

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

void RunnerScenarioProject(benchmark::State& state) {
    Peers peers;
    const std::vector<std::string> arguments = {"tovra-run",
                                                "--prepare-url",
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

// The same thousand calls, each built and signed once beforehand and sent with the requester alone.
void RunnerScenarioBaseline(benchmark::State& state) {
    Peers peers;
    tovra::RequesterSettings settings;
    settings.logDirectory = peers.dir.path();
    tovra::TTovraRequester requester(settings);
    requester.SetUrlPrepare(peers.merchant->prepareUrl());
    requester.SetUrlComplite(peers.merchant->completeUrl());
    const tovra::TTovraScenarioList catalogue = benchCatalogue();
    for (auto _ : state) {
        std::string prepareId;
        for (const tovra::TTovrAPIScenario& scenario : catalogue.items) {
            tovra::TTovraAPIParams call;
            call.tovra_trans_id = scenario.req_tovra_trans_id;
            call.service_id = peers.account.serviceId;
            call.merchant_trans_id = peers.account.orderIdBase + scenario.req_merchant_trans_id;
            call.merchant_prepare_id = scenario.req_action == "1" ? prepareId : std::string();
            call.amount = scenario.req_amount;
            call.action = scenario.req_action;
            call.error = scenario.req_error;
            call.sign_time = "2018-04-20 14:03:07";
            call.tovra_paydoc_id = scenario.req_tovra_paydoc_id;
            call.sign_string = tovra::TTovraRequester::md5(
                call.tovra_trans_id + call.service_id + peers.account.secretKey + call.merchant_trans_id +
                call.merchant_prepare_id + call.amount + call.action + call.sign_time);
            const tovra::TTovraJsonAnswer answer = requester.GetRequest(call);
            if (scenario.req_action == "0") {
                prepareId = answer.merchant_prepare_id;
            }
            benchmark::DoNotOptimize(answer);
        }
    }
    perScenario(state);
}

} // namespace

int main(int argc, char** argv) {
    const tovra::CurlGlobal curl;
    benchmark::RegisterBenchmark("RunnerScenario/project", RunnerScenarioProject)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("RunnerScenario/baseline", RunnerScenarioBaseline)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
