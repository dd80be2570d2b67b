// The probes against the sandbox's own peers, as a user runs them: the payment system serving the sandbox's
// catalogue and the reference merchant, correct or with one of the faults that only probes can show. Each fault
// is caught by its own probe and by no other; the correct merchant passes every probe.

#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "window/Unit1.h"

#include "tests/support/CaseName.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/ProbeFaultCases.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovra::sandbox {
namespace {

using namespace std::chrono_literals;
using ::testing::Each;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Verdict = ProbeResult::Verdict;

class SandboxProbes : public ::testing::Test {
protected:
    void startPeers(MerchantFaults faults) {
        PaymentSystemSettings paymentSettings;
        paymentSettings.privateKeyFile = keys.privateKey;
        paymentSettings.catalogue = sandboxCatalogue();
        paymentSystem = std::make_unique<PaymentSystem>(std::move(paymentSettings));
        paymentSystem->start();
        auto merchantSettings = sandboxMerchantSettings(account);
        merchantSettings.faults = faults;
        merchant = std::make_unique<ReferenceMerchant>(std::move(merchantSettings));
        merchant->start();
    }

    TfrmTOVRAAPI& openWindow() {
        WindowSettings settings;
        settings.programPath = dir.write("tovra-bench", "the bench's program file");
        settings.publicKeyPath = keys.publicKey;
        settings.requester.catalogueUrl = paymentSystem->catalogueUrl();
        settings.requester.logDirectory = dir.path();
        settings.requester.connectTimeout = 5s;
        settings.requester.exchangeTimeout = 20s;
        window = std::make_unique<TfrmTOVRAAPI>(toolkit, std::move(settings));
        window->FormCreate();
        toolkit.fillSettings(merchant->prepareUrl(), merchant->completeUrl(), account.serviceId, account.merchantUserId,
                             account.secretKey, account.orderIdBase);
        return *window;
    }

    // Each probe's verdict by name.
    std::map<std::string, Verdict> verdicts() const {
        std::map<std::string, Verdict> byName;
        for (const ProbeResult& result : window->probeResults()) {
            byName[std::string(probeName(result.kind))] = result.verdict;
        }
        return byName;
    }

    const SandboxAccount account;
    test::TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir);
    std::unique_ptr<PaymentSystem> paymentSystem;
    std::unique_ptr<ReferenceMerchant> merchant;
    test::FakeToolkit toolkit;
    std::unique_ptr<TfrmTOVRAAPI> window;
};

using test::ProbeFaultCase;

class SandboxProbeFault : public SandboxProbes, public ::testing::WithParamInterface<ProbeFaultCase> {};

TEST_P(SandboxProbeFault, IsCaughtByItsProbeAndByNoOther) {
    const ProbeFaultCase& c = GetParam();
    startPeers(c.faults());
    openWindow();

    window->invoke(TfrmTOVRAAPI::Action::Probes);

    ASSERT_THAT(window->probeResults(), SizeIs(everyProbe().size()));
    for (const ProbeResult& result : window->probeResults()) {
        const Verdict expected = c.caughtBy == result.kind ? Verdict::Failed : Verdict::Passed;
        EXPECT_EQ(result.verdict, expected) << probeName(result.kind) << ": " << result.reason.english;
    }
    EXPECT_THAT(toolkit.errors, IsEmpty());
    // The catalogue ran not at all: the probes touch none of its verdicts.
    for (const TTovrAPIScenario& scenario : window->scenarioList().items) {
        EXPECT_EQ(scenario.scenario_result, 0) << scenario.scenario_id;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SandboxProbeFault, ::testing::ValuesIn(test::kProbeFaults), test::CaseName());

TEST_F(SandboxProbes, TheCorrectMerchantPassesTheCatalogueThenEveryProbeAndTheReportStillGoes) {
    startPeers({});
    openWindow();
    window->invoke(TfrmTOVRAAPI::Action::RunAll);
    ASSERT_THAT(toolkit.statuses(), Each(Eq("Выполнено")));
    const std::string confirmId = toolkit.boxes.at(TextBox::ConfirmId);

    window->invoke(TfrmTOVRAAPI::Action::Probes);

    EXPECT_THAT(verdicts(), Each(::testing::Pair(::testing::_, Verdict::Passed)));
    const std::vector<ProbeResult>& results = window->probeResults();
    // Of the race's ten Completes exactly one completed; the rest got the catalogue's repeat code.
    EXPECT_EQ(results[0].reason.english.substr(0, 25), "one merchant_confirm_id (");
    EXPECT_THAT(results[0].reason.english, ::testing::HasSubstr("9 × error -107"));
    // The merchant refuses a field given twice, and says which copy it read.
    ASSERT_THAT(results[4].advisories, SizeIs(1));
    EXPECT_THAT(results[4].advisories[0].english, ::testing::HasSubstr("echoed the first copy and refused the call"));
    // Latency over the catalogue's calls and the probes'.
    ASSERT_THAT(results[5].latency, SizeIs(2));
    EXPECT_GT(results[5].latency[1].answers, 10u);

    EXPECT_THAT(toolkit.statuses(), Each(Eq("Выполнено")));
    EXPECT_EQ(toolkit.boxes.at(TextBox::ConfirmId), confirmId);
    window->invoke(TfrmTOVRAAPI::Action::Report);
    EXPECT_TRUE(window->registered());
    EXPECT_THAT(paymentSystem->reports(), SizeIs(1));
}

} // namespace
} // namespace tovra::sandbox
