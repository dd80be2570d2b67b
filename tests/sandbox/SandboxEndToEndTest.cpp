// The bench's window logic against the sandbox's own peers, without a screen: the payment system serving the
// sandbox's catalogue (signed with a key made at test time) and the reference merchant, both on free ports.

#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "sandbox/ScenarioFile.h"
#include "report/HarArchive.h"
#include "report/HtmlPage.h"
#include "report/JUnitReport.h"
#include "report/MarkdownSummary.h"
#include "report/RunCollector.h"
#include "window/DiagnosisText.h"
#include "window/Unit1.h"

#include "tests/support/CaseName.h"
#include "tests/support/DiagnosisFaultCases.h"
#include "tests/support/FakeToolkit.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/MerchantFaultCases.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace tovra::sandbox {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::Eq;
using ::testing::IsEmpty;

class SandboxEndToEnd : public ::testing::Test {
protected:
    void startPeers(MerchantFaults faults = {}, ScenarioFileSource* scenarios = nullptr) {
        PaymentSystemSettings paymentSettings;
        paymentSettings.privateKeyFile = keys.privateKey;
        paymentSettings.catalogue = sandboxCatalogue();
        if (scenarios) {
            paymentSettings.catalogueSource = [scenarios] { return scenarios->current(); };
        }
        paymentSystem = std::make_unique<PaymentSystem>(std::move(paymentSettings));
        paymentSystem->start();

        auto merchantSettings = sandboxMerchantSettings(account);
        merchantSettings.faults = faults;
        merchant = std::make_unique<ReferenceMerchant>(std::move(merchantSettings));
        merchant->start();
    }

    // Opens the window as the program does (which loads and verifies the catalogue) and types the settings that
    // the sandbox prints.
    TfrmTOVRAAPI& openWindow(std::chrono::milliseconds exchangeTimeout = std::chrono::seconds(20)) {
        WindowSettings settings;
        settings.programPath = dir.write("tovra-bench", "the bench's program file");
        settings.publicKeyPath = keys.publicKey;
        settings.requester.catalogueUrl = paymentSystem->catalogueUrl();
        settings.requester.logDirectory = dir.path();
        settings.requester.connectTimeout = std::chrono::seconds(5);
        settings.requester.exchangeTimeout = exchangeTimeout;
        settings.requester.onExchange = onExchange;
        settings.observer = observer;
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
    // Handed to the window that openWindow() makes; may stay empty.
    std::function<void(const HttpExchange&)> onExchange;
    ScenarioObserver* observer = nullptr;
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

// A scenario file as a merchant's developer writes it for the sandbox's order book (ORDER-1 15000, ORDER-4
// 12000): a Prepare and Complete chain, a wrong signature, a wrong amount, and a scenario whose expectation is
// wrong on purpose. Comments and their own layout, as a hand-written file has them.
std::string userScenarioFile(const std::string& lastExpected) {
    // The Complete must carry its Prepare's tovra_trans_id: the id's last digit is left out, so 21 and 22 share one.
    const auto scenario = [](const std::string& id, const std::string& name, const std::string& action,
                             const std::string& order, const std::string& amount, const std::string& prepareId,
                             const std::string& keySuffix, const std::string& expected, const std::string& next) {
        return "<scenario><scenario_id>" + id + "</scenario_id><scenario_name>" + name +
               "</scenario_name>\n<scenario_desc>Мой сценарий " + id + "</scenario_desc>\n<req_tovra_trans_id>77" +
               id.substr(0, 1) + "</req_tovra_trans_id><req_amount>" + amount + "</req_amount><req_merchant_trans_id>" +
               order + "</req_merchant_trans_id><req_merchant_prepare_id>" + prepareId +
               "</req_merchant_prepare_id>\n<req_action>" + action +
               "</req_action><req_error>0</req_error><req_error_note></req_error_note>"
               "<req_tovra_paydoc_id>1</req_tovra_paydoc_id><req_secret_key>" +
               keySuffix +
               "</req_secret_key>\n<rep_tovra_trans_id/><rep_merchant_trans_id/>"
               "<rep_merchant_prepare_id/><rep_merchant_confirm_id/><rep_error>" +
               expected + "</rep_error><rep_error_note/><goto>" + next + "</goto></scenario>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- our shop's own cases -->\n<tovra_api>\n"
           "<version>shop-3</version>\n" +
           scenario("21", "Оплата заказа -1", "0", "-1", "15000", "", "", "0", "22") +
           scenario("22", "Завершение заказа -1", "1", "-1", "15000", "%s", "", "0", "0") +
           "<!-- signed with another key -->\n" +
           scenario("23", "Чужая подпись", "0", "-4", "12000", "", "-other", "-103", "0") +
           scenario("24", "Сумма не та", "0", "-4", "12000.50", "", "", "-105", "0") +
           scenario("25", "Ожидание наоборот", "0", "-4", "12000", "", "", lastExpected, "0") + "</tovra_api>\n";
}

TEST_F(SandboxEndToEnd, AUserScenarioFileIsServedSignedAndRunsWithItsVerdicts) {
    const auto path = dir.write("shop.xml", userScenarioFile("-105")); // 25 expects a refusal that never comes
    std::ostringstream log;
    ScenarioFileSource scenarios(path, log);
    startPeers({}, &scenarios);
    openWindow();

    ASSERT_THAT(toolkit.logTexts(), Contains("Проверка подписи прошла успешно"));
    ASSERT_EQ(window->scenarioList().items.size(), 5u);
    EXPECT_EQ(window->scenarioList().version, "shop-3");
    EXPECT_EQ(window->scenarioList().url_reg, paymentSystem->reportUrl());
    runEveryScenario();
    EXPECT_EQ(failedScenarios(), std::set<std::int32_t>{25});

    // The file mended while the sandbox runs: a reload in the window takes it, and everything passes.
    dir.write("shop.xml", userScenarioFile("0"));
    window->invoke(TfrmTOVRAAPI::Action::LoadScenario);
    ASSERT_THAT(toolkit.logTexts(), Contains("Проверка подписи прошла успешно"));
    runEveryScenario();
    EXPECT_THAT(failedScenarios(), IsEmpty());
    EXPECT_THAT(log.str(), ::testing::HasSubstr("shop.xml changed: serving its 5 scenarios"));

    // Broken on the next save: the last good catalogue is served, and the sandbox says why.
    dir.write("shop.xml", "<tovra_api><scenario><scenario_id>1</scenario_id></scenario></tovra_api>");
    window->invoke(TfrmTOVRAAPI::Action::LoadScenario);
    EXPECT_EQ(window->scenarioList().items.size(), 5u);
    EXPECT_THAT(log.str(), ::testing::HasSubstr("element \"scenario_name\" is missing at line 1, column 12"));
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

// The secret key signs every call and goes nowhere, also when the merchant refuses every signature: no request as
// it went over the wire, no request-log entry, no HTTP archive of the exchanges, no diagnosis (in either language,
// in the console's few lines, or as the dialog's text, which is what its button copies), no activity-log line and
// no report of the run (its page, JUnit file and Markdown summary) holds it.
TEST_F(SandboxEndToEnd, NoRequestLogArchiveDiagnosisOrReportHoldsTheSecretKey) {
    MerchantFaults faults;
    faults.signWithOtherSecret = true;
    startPeers(faults);
    std::vector<report::RecordedExchange> exchanges;
    onExchange = [&exchanges](const HttpExchange& exchange) { exchanges.push_back({exchange, "exchange"}); };
    report::RunCollector collector;
    observer = &collector;
    openWindow();
    window->invoke(TfrmTOVRAAPI::Action::RunAll);

    const std::string& secret = account.secretKey;
    const std::string masked = "<secret key: " + std::to_string(secret.size()) + " characters>";
    std::vector<std::pair<std::string, std::string>> texts;
    ASSERT_GT(exchanges.size(), 1u);
    for (const report::RecordedExchange& recorded : exchanges) {
        std::string request = recorded.exchange.url + "\n" + recorded.exchange.requestBody;
        for (const HttpHeader& header : recorded.exchange.requestHeaders) {
            request += "\n" + header.name + ": " + header.value;
        }
        texts.emplace_back("request to " + recorded.exchange.url, request);
    }
    std::ostringstream archive;
    report::writeHar(exchanges, {}, archive);
    texts.emplace_back("HTTP archive", archive.str());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() == ".log") {
            texts.emplace_back("request log", test::TempDir::read(entry.path()));
        }
    }
    std::string activity;
    for (const std::string& line : toolkit.logTexts()) {
        activity += line + "\n";
    }
    texts.emplace_back("activity log", activity);
    for (std::size_t i = 0; i < window->scenarioList().items.size(); ++i) {
        const Diagnosis* diagnosis = window->lastDiagnosis(i);
        if (diagnosis == nullptr) {
            continue; // not reached: its chain broke before it
        }
        const std::string name = "diagnosis of " + diagnosis->title;
        for (const Language language : {Language::English, Language::Russian}) {
            texts.emplace_back(name, diagnosisText(*diagnosis, language) + diagnosisSummary(*diagnosis, "", language));
        }
        EXPECT_THAT(diagnosisText(*diagnosis), ::testing::HasSubstr("<secret key: ")) << name;
        window->ShowDiagnosis(static_cast<int>(i));
    }
    ASSERT_FALSE(toolkit.diagnoses.empty());
    for (const auto& dialog : toolkit.diagnoses) {
        texts.emplace_back("dialog " + dialog.caption, dialog.text);
    }
    report::RunReport head;
    head.catalogueUrl = paymentSystem->catalogueUrl();
    head.prepareUrl = merchant->prepareUrl();
    const report::RunReport run = collector.report(head, window->scenarioList());
    texts.emplace_back("page", report::htmlPage(run));
    std::ostringstream junit;
    report::writeJUnit(run, junit);
    texts.emplace_back("JUnit", junit.str());
    std::ostringstream markdown;
    report::writeMarkdownSummary(run, markdown);
    texts.emplace_back("Markdown", markdown.str());

    for (const auto& [name, text] : texts) {
        EXPECT_FALSE(text.empty()) << name;
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(secret))) << name;
    }
    // The reports hold the diagnoses, so the key's place in them is there, masked (and escaped).
    const std::string maskedWords = masked.substr(1, masked.size() - 2);
    EXPECT_THAT(junit.str(), ::testing::HasSubstr("&lt;" + maskedWords));
    EXPECT_THAT(report::htmlPage(run), ::testing::HasSubstr("&lt;" + maskedWords));
}

class SandboxEndToEndFault : public SandboxEndToEnd, public ::testing::WithParamInterface<test::MerchantFaultCase> {};

TEST_P(SandboxEndToEndFault, FailsExactlyItsScenarioAndTheReportIsRefusedBeforeSending) {
    startPeers(GetParam().faults());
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

INSTANTIATE_TEST_SUITE_P(Faults, SandboxEndToEndFault, ::testing::ValuesIn(test::kMerchantFaultCases),
                         test::CaseName());

// A merchant wrong in one known way: the window's diagnosis of the first Prepare names the cause in its one-line
// reason, the row shows it in the window's language, and the dialog lays the call open, the key masked.
class SandboxEndToEndDiagnosis : public SandboxEndToEnd,
                                 public ::testing::WithParamInterface<test::DiagnosisFaultCase> {};

TEST_P(SandboxEndToEndDiagnosis, TheOneLineReasonNamesTheCause) {
    startPeers();
    const bool silent = GetParam().kind == test::DiagnosisFaultCase::Kind::Silent;
    openWindow(silent ? test::kSilentLimit : std::chrono::milliseconds(std::chrono::seconds(20)));
    test::FaultyMerchant faulty(GetParam(), account);
    toolkit.boxes[TextBox::PrepareURL] = faulty.prepareUrl();
    toolkit.boxes[TextBox::CompleteURL] = faulty.completeUrl();
    toolkit.chooser = 0;
    window->invoke(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis* diagnosis = window->lastDiagnosis(0);
    ASSERT_NE(diagnosis, nullptr);
    EXPECT_EQ(diagnosis->verdict, Diagnosis::Verdict::Failed);
    EXPECT_EQ(diagnosisReason(*diagnosis), GetParam().reasonFor(faulty.peer()));
    EXPECT_EQ(diagnosis->signatureRefused, GetParam().kind == test::DiagnosisFaultCase::Kind::Signature);
    EXPECT_EQ(window->rowVerdict(0), RowVerdict::Failed);
    EXPECT_EQ(toolkit.verdicts.at(0).reason, diagnosisReason(*diagnosis, Language::Russian));
    EXPECT_THAT(toolkit.errors, IsEmpty());

    window->ShowDiagnosis(0);
    ASSERT_EQ(toolkit.diagnoses.size(), 1u);
    const std::string& text = toolkit.diagnoses[0].text;
    EXPECT_THAT(text, ::testing::HasSubstr("<secret key: " + std::to_string(account.secretKey.size()) + " characters>"));
    EXPECT_THAT(text, ::testing::HasSubstr("curl "));
    EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(account.secretKey)));
}

INSTANTIATE_TEST_SUITE_P(Faults, SandboxEndToEndDiagnosis, ::testing::ValuesIn(test::diagnosisFaultCases()),
                         test::CaseName());

} // namespace
} // namespace tovra::sandbox
