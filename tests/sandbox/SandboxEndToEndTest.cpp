// The bench's window logic against the sandbox's own peers, without a screen: the payment system serving the
// sandbox's catalogue (signed with a key made at test time) and the reference merchant, both on free ports.

#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "window/Unit1.h"

#include "tests/support/CaseName.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace tovra::sandbox {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Eq;
using ::testing::IsEmpty;

class SandboxEndToEnd : public ::testing::Test {
protected:
    void startPeers(MerchantFaults faults = {}) {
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

    // Opens the window as the program does (which loads and verifies the catalogue) and types the settings that
    // the sandbox prints.
    TfrmTOVRAAPI& openWindow() {
        WindowSettings settings;
        settings.programPath = dir.write("tovra-bench", "the bench's program file");
        settings.publicKeyPath = keys.publicKey;
        settings.requester.catalogueUrl = paymentSystem->catalogueUrl();
        settings.requester.logDirectory = dir.path();
        settings.requester.connectTimeout = std::chrono::seconds(5);
        settings.requester.exchangeTimeout = std::chrono::seconds(20);
        window = std::make_unique<TfrmTOVRAAPI>(toolkit, std::move(settings));
        window->FormCreate();
        toolkit.fillSettings(merchant->prepareUrl(), merchant->completeUrl(), account.serviceId, account.merchantUserId,
                             account.secretKey, account.orderIdBase);
        return *window;
    }

    // What a user does: press "Начать тест" on every scenario that has not passed yet, top to bottom (a chain's
    // head comes before its links, which its run passes on the way).
    void runEveryScenario() {
        for (std::size_t i = 0; i < window->scenarioList().items.size(); ++i) {
            if (window->scenarioList().items[i].scenario_result == 0) {
                toolkit.chooser = static_cast<int>(i);
                window->invoke(TfrmTOVRAAPI::Action::GoTest);
            }
        }
    }

    std::set<std::int32_t> failedScenarios() const {
        std::set<std::int32_t> failed;
        for (const auto& scenario : window->scenarioList().items) {
            if (scenario.scenario_result != 1) {
                failed.insert(scenario.scenario_id);
            }
        }
        return failed;
    }

    const SandboxAccount account;
    test::TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir);
    std::unique_ptr<PaymentSystem> paymentSystem;
    std::unique_ptr<ReferenceMerchant> merchant;
    test::FakeToolkit toolkit;
    std::unique_ptr<TfrmTOVRAAPI> window;
};

TEST_F(SandboxEndToEnd, EveryScenarioPassesAndTheReportRegistersTheTypedSettings) {
    startPeers();
    openWindow();
    ASSERT_EQ(window->scenarioList().items.size(), sandboxCatalogue().items.size());
    ASSERT_THAT(toolkit.logTexts(), Contains("Проверка подписи прошла успешно"));

    runEveryScenario();

    EXPECT_THAT(failedScenarios(), IsEmpty());
    EXPECT_THAT(toolkit.statuses(), Each(Eq("Выполнено")));
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_THAT(toolkit.logTexts(), Contains("Сценарий завершен УСПЕШНО переход к следующему сценарию"));
    EXPECT_THAT(toolkit.logTexts(), ::testing::Not(Contains("Сценарий завершен НЕУСПЕШНО")));

    window->invoke(TfrmTOVRAAPI::Action::Report);

    EXPECT_TRUE(window->registered());
    ASSERT_EQ(toolkit.notices.size(), 1u);
    EXPECT_EQ(toolkit.notices[0].caption, "Регистрация завершена!");
    const auto reports = paymentSystem->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].url_prepare, merchant->prepareUrl());
    EXPECT_EQ(reports[0].url_complete, merchant->completeUrl());
    EXPECT_EQ(reports[0].service_id, account.serviceId);
    EXPECT_EQ(reports[0].merchant_user_id, account.merchantUserId);
    EXPECT_TRUE(reports[0].signMatches);
    EXPECT_EQ(reports[0].register_status, "0");
}

TEST_F(SandboxEndToEnd, TheCataloguePassesAgainWhenItIsRunAgain) {
    startPeers();
    openWindow();
    runEveryScenario();
    ASSERT_THAT(failedScenarios(), IsEmpty());

    // Loading again resets every result; the merchant keeps its state from the first round.
    window->invoke(TfrmTOVRAAPI::Action::LoadScenario);
    ASSERT_EQ(failedScenarios().size(), sandboxCatalogue().items.size());
    runEveryScenario();

    EXPECT_THAT(failedScenarios(), IsEmpty());
    EXPECT_THAT(toolkit.statuses(), Each(Eq("Выполнено")));
}

// A merchant with one deliberate fault, and the one scenario that exists to catch it.
struct FaultCase {
    std::string name;
    bool MerchantFaults::*fault;
    std::int32_t scenario;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class SandboxEndToEndFault : public SandboxEndToEnd, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SandboxEndToEndFault, FailsExactlyItsScenarioAndTheReportIsRefusedBeforeSending) {
    MerchantFaults faults;
    faults.*GetParam().fault = true;
    startPeers(faults);
    openWindow();

    runEveryScenario();

    EXPECT_EQ(failedScenarios(), std::set<std::int32_t>{GetParam().scenario});
    EXPECT_THAT(toolkit.errors, IsEmpty());

    const auto before = toolkit.logTexts().size();
    window->invoke(TfrmTOVRAAPI::Action::Report);

    const auto total = sandboxCatalogue().items.size();
    EXPECT_THAT(toolkit.logTexts(before),
                ::testing::ElementsAre("Из " + std::to_string(total) + " сценариев выполнено " +
                                       std::to_string(total - 1) + ". Необходимо выполнить все сценарии!"));
    EXPECT_THAT(paymentSystem->reports(), IsEmpty());
    EXPECT_FALSE(window->registered());
}

namespace S = SandboxScenario;

INSTANTIATE_TEST_SUITE_P(
    Faults, SandboxEndToEndFault,
    ::testing::Values(
        FaultCase{"UncheckedSignature", &MerchantFaults::skipSignatureCheck, S::WrongSignature},
        FaultCase{"AnyOrderAccepted", &MerchantFaults::acceptUnknownOrders, S::UnknownOrder},
        FaultCase{"UncheckedAmount", &MerchantFaults::skipAmountCheck, S::WrongAmount},
        FaultCase{"AnyPrepareIdAccepted", &MerchantFaults::acceptUnknownPrepareIds, S::UnknownPrepareId},
        FaultCase{"RepeatedCompleteAccepted", &MerchantFaults::allowRepeatedComplete, S::RepeatedComplete},
        FaultCase{"PaymentSystemErrorIgnored", &MerchantFaults::ignorePaymentSystemError, S::CancelComplete}),
    test::CaseName());

} // namespace
} // namespace tovra::sandbox
