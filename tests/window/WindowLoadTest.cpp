// Loading the catalogue at start-up and on request: the log lines, the list and the chooser, and the integrity
// check against the public key beside the program.
#include "tests/support/WindowServers.h"

#include "client/CatalogueDocument.h"
#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"
#include "tests/support/PaymentSystemProbe.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WindowLoadTest = ServerWindowFixture;

TEST_F(WindowLoadTest, StartUpShowsTheSignedCatalogue) {
    start(chainCatalogue());

    EXPECT_THAT(toolkit.logTexts(), ElementsAre("Загрузка списка сценариев", "Загружено сценариев:3", "Версия: 7",
                                                "Проверка подписи прошла успешно"));
    EXPECT_EQ(toolkit.log.front(), fixedStamp + "|Загрузка списка сценариев");
    EXPECT_THAT(toolkit.chooserEntries, ElementsAre("Сценарий 1", "Сценарий 2", "Сценарий 3"));
    EXPECT_EQ(toolkit.chooser, 0);
    EXPECT_EQ(toolkit.columns, expectedColumns());
    ASSERT_EQ(toolkit.rows.size(), 3u);
    EXPECT_EQ(toolkit.rows[0], (FakeToolkit::Row{"1",
                                                 {"Не пройден", "Описание сценария 1", "Prepare", "0", "0",
                                                  "Авто переход на: 2", "T1", "50001"}}));
    EXPECT_EQ(toolkit.rows[1].subItems[2], "Complete");
    EXPECT_EQ(toolkit.rows[1].subItems[5], "");
    EXPECT_EQ(toolkit.rows[2].subItems[4], "-71");
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_EQ(form().scenarioList().items.size(), 3u);
    EXPECT_EQ(form().scenarioList().version, "7");
}

struct CellCase {
    const char* name;
    std::function<void(TTovrAPIScenario&)> change;
    int subItem;
    const char* expected;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class ListCellTest : public ServerWindowFixture, public ::testing::WithParamInterface<CellCase> {};

TEST_P(ListCellTest, ShowsTheScenarioInItsColumns) {
    TTovraScenarioList list;
    list.version = "1";
    TTovrAPIScenario scenario = makeScenario(-4, "0", "0");
    GetParam().change(scenario);
    list.items = {scenario};
    start(list);
    ASSERT_EQ(toolkit.rows.size(), 1u);
    EXPECT_EQ(toolkit.rows[0].caption, "-4");
    ASSERT_EQ(toolkit.rows[0].subItems.size(), 8u);
    EXPECT_EQ(toolkit.rows[0].subItems[static_cast<std::size_t>(GetParam().subItem)], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ListCellTest,
    ::testing::Values(CellCase{"Prepare", [](TTovrAPIScenario& s) { s.req_action = "0"; }, 2, "Prepare"},
                      CellCase{"Complete", [](TTovrAPIScenario& s) { s.req_action = "1"; }, 2, "Complete"},
                      CellCase{"OtherAction", [](TTovrAPIScenario& s) { s.req_action = "2"; }, 2, ""},
                      CellCase{"BlankBeforeAction", [](TTovrAPIScenario& s) { s.req_action = " 0"; }, 2, ""},
                      CellCase{"NoSuccessor", [](TTovrAPIScenario& s) { s.sc_goto = 0; }, 5, ""},
                      CellCase{"Successor", [](TTovrAPIScenario& s) { s.sc_goto = 5; }, 5, "Авто переход на: 5"},
                      CellCase{"NegativeSuccessor", [](TTovrAPIScenario& s) { s.sc_goto = -1; }, 5,
                               "Авто переход на: -1"},
                      CellCase{"ErrorSent", [](TTovrAPIScenario& s) { s.req_error = "-9"; }, 3, "-9"},
                      CellCase{"ErrorExpected", [](TTovrAPIScenario& s) { s.rep_error = ""; }, 4, ""},
                      CellCase{"EmptyAmount", [](TTovrAPIScenario& s) { s.req_amount = ""; }, 7, ""}),
    CaseName());

// Catalogues whose signature was made for another content: the check covers the version, the count, each
// expected error code and successor, and nothing else.
struct TamperCase {
    const char* name;
    std::function<void(TTovraScenarioList&)> change;
    bool stillSigned;
};

void PrintTo(const TamperCase& c, std::ostream* os) {
    *os << c.name;
}

class IntegrityTest : public ServerWindowFixture, public ::testing::WithParamInterface<TamperCase> {};

TEST_P(IntegrityTest, JudgesTheCatalogueAgainstItsSignature) {
    const TTovraScenarioList original = chainCatalogue();
    TTovraScenarioList served = original;
    GetParam().change(served);
    start(original);
    sandbox::PaymentSystemProbe::serveCatalogueBody(*payments,
                                                    catalogueWithSignatureOf(served, original, keys.privateKey));
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::LoadScenario);

    const std::string verdict = GetParam().stillSigned ? "Проверка подписи прошла успешно"
                                                       : "Ошибка проверки целостности, неверный файл сценариев";
    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Загрузка списка сценариев", "Загружено сценариев:" + std::to_string(served.items.size()),
                            "Версия: " + served.version, verdict));
    EXPECT_THAT(toolkit.errors, IsEmpty());
    // The outcome gates only the report: the catalogue is listed and choosable either way.
    EXPECT_EQ(toolkit.rows.size(), served.items.size());
    EXPECT_EQ(toolkit.chooser, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, IntegrityTest,
    ::testing::Values(
        TamperCase{"Untouched", [](TTovraScenarioList&) {}, true},
        TamperCase{"ExpectedError", [](TTovraScenarioList& l) { l.items[2].rep_error = "0"; }, false},
        TamperCase{"Successor", [](TTovraScenarioList& l) { l.items[0].sc_goto = 3; }, false},
        TamperCase{"Version", [](TTovraScenarioList& l) { l.version = "8"; }, false},
        TamperCase{"ScenarioAdded", [](TTovraScenarioList& l) { l.items.push_back(makeScenario(4, "0", "0")); }, false},
        TamperCase{"ScenariosSwapped", [](TTovraScenarioList& l) { std::swap(l.items[0], l.items[2]); }, false},
        TamperCase{"Description", [](TTovraScenarioList& l) { l.items[0].scenario_desc = "Другое"; }, true},
        TamperCase{"RequestValue", [](TTovraScenarioList& l) { l.items[1].req_amount = "1"; }, true},
        TamperCase{"ReportAddress", [](TTovraScenarioList& l) { l.url_reg = "http://127.0.0.1:9/elsewhere"; }, true}),
    CaseName());

// Signatures that carry the digest, but not as the exact 32 lower-case characters: each fails the check.
struct SignedTextCase {
    const char* name;
    std::function<std::string(const std::string& digest)> signedText;
    bool passes;
};

void PrintTo(const SignedTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SignedTextTest : public ServerWindowFixture, public ::testing::WithParamInterface<SignedTextCase> {};

TEST_P(SignedTextTest, PassesOnlyForTheDigestAsItIs) {
    const TTovraScenarioList list = chainCatalogue();
    start(list);
    const std::string digest = md5Hex(catalogueIntegrityText(list));
    sandbox::PaymentSystemProbe::serveCatalogueBody(
        *payments, catalogueSigningText(list, GetParam().signedText(digest), keys.privateKey));
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::LoadScenario);

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Загрузка списка сценариев", "Загружено сценариев:3", "Версия: 7",
                            GetParam().passes ? "Проверка подписи прошла успешно"
                                              : "Ошибка проверки целостности, неверный файл сценариев"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SignedTextTest,
    ::testing::Values(SignedTextCase{"Digest", [](const std::string& d) { return d; }, true},
                      SignedTextCase{"CapitalLetters",
                                     [](std::string d) {
                                         std::transform(d.begin(), d.end(), d.begin(), [](unsigned char c) {
                                             return static_cast<char>(std::toupper(c));
                                         });
                                         return d;
                                     },
                                     false},
                      SignedTextCase{"FollowedByALineBreak", [](const std::string& d) { return d + "\n"; }, false},
                      SignedTextCase{"AfterABlank", [](const std::string& d) { return " " + d; }, false},
                      SignedTextCase{"Shortened", [](const std::string& d) { return d.substr(0, 31); }, false},
                      SignedTextCase{"OfTheIntegrityTextItself",
                                     [](const std::string&) { return catalogueIntegrityText(chainCatalogue()); },
                                     false}),
    CaseName());

TEST_F(WindowLoadTest, ARowWithoutItsEightCellsIsAProgrammingFault) {
    toolkit.reportedSubItemCount = 7;
    start(chainCatalogue());
    EXPECT_THAT(toolkit.errors, ElementsAre("Please, add SubItem (Unit1, line 181)"));
    EXPECT_THAT(toolkit.logTexts(), ElementsAre("Загрузка списка сценариев"));
}

TEST_F(WindowLoadTest, AKeyThatDidNotSignFailsWithTheCiphersMessage) {
    // Another key pair's public half where the program looks for its key.
    std::filesystem::copy_file(writeKeyFiles(dir, 2048, 1, "other").publicKey, keys.publicKey,
                               std::filesystem::copy_options::overwrite_existing);
    start(chainCatalogue());

    const auto texts = toolkit.logTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_THAT(std::vector<std::string>(texts.begin(), texts.begin() + 3),
                ElementsAre("Загрузка списка сценариев", "Загружено сценариев:3", "Версия: 7"));
    EXPECT_FALSE(texts[3].empty()); // the cipher's error texts, as one entry
    EXPECT_EQ(texts[3].back(), '\n');
    EXPECT_EQ(texts[4], "Ошибка проверки целостности, неверный файл сценариев");
    EXPECT_EQ(toolkit.rows.size(), 3u);
}

TEST_F(WindowLoadTest, AMissingKeyFileFailsTheCheckButNotTheStart) {
    std::filesystem::remove(keys.publicKey);
    start(chainCatalogue());

    const auto texts = toolkit.logTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_FALSE(texts[3].empty());
    EXPECT_EQ(texts[4], "Ошибка проверки целостности, неверный файл сценариев");
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_EQ(toolkit.chooserEntries.size(), 3u);
}

TEST_F(WindowLoadTest, TheKeyIsTakenFromTheProgramsFolder) {
    // A program file elsewhere: the key beside the test's program file is not used.
    programFile = dir.write("elsewhere/tovra_bench", "another program");
    start(chainCatalogue());
    EXPECT_EQ(toolkit.logTexts().back(), "Ошибка проверки целостности, неверный файл сценариев");

    std::filesystem::copy_file(keys.publicKey, programFile.parent_path() / "public.pem");
    press(TfrmTOVRAAPI::Action::LoadScenario);
    EXPECT_EQ(toolkit.logTexts().back(), "Проверка подписи прошла успешно");
}

TEST_F(WindowLoadTest, AFailedReloadKeepsTheOldChooserButNoScenarioCanRun) {
    start(chainCatalogue());
    sandbox::PaymentSystemProbe::serveCatalogueBody(*payments, "<html>Service unavailable</html");
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::LoadScenario);

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Загрузка списка сценариев", "Ошибка при загрузке списка сценариев"));
    EXPECT_THAT(toolkit.rows, IsEmpty());
    EXPECT_EQ(toolkit.columns.size(), 9u);
    EXPECT_EQ(toolkit.chooserEntries.size(), 3u);
    EXPECT_THAT(form().scenarioList().items, IsEmpty());

    const std::size_t beforeRun = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(toolkit.logTexts(beforeRun), ElementsAre("Выберите сценарий для продолжения"));
    EXPECT_EQ(toolkit.chooserFocusCount, 1);
    EXPECT_THAT(merchant.calls(), IsEmpty());
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

struct FailedLoadCase {
    const char* name;
    const char* body; // what the payment system serves as its catalogue; none for a missing file
    const char* expected; // the status bar's note, after "Ошибка при загрузке списка сценариев: "
};

void PrintTo(const FailedLoadCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedLoadTest : public ServerWindowFixture, public ::testing::WithParamInterface<FailedLoadCase> {};

// The activity log's two lines stay as they are; the status bar says why, and a good load takes that away.
TEST_P(FailedLoadTest, TheStatusBarSaysWhyAndTheLogStaysAsItIs) {
    LoopbackServer missing; // answers every address with 404
    missing.start();
    if (GetParam().body != nullptr) {
        start(chainCatalogue());
        EXPECT_EQ(toolkit.statusNote, "");
        sandbox::PaymentSystemProbe::serveCatalogueBody(*payments, GetParam().body);
        const std::size_t before = logSize();
        press(TfrmTOVRAAPI::Action::LoadScenario);
        EXPECT_THAT(toolkit.logTexts(before),
                    ElementsAre("Загрузка списка сценариев", "Ошибка при загрузке списка сценариев"));
    } else {
        catalogueUrl = missing.url("/none.xml");
        create(settings());
        EXPECT_THAT(toolkit.logTexts(),
                    ElementsAre("Загрузка списка сценариев", "Ошибка при загрузке списка сценариев"));
    }
    EXPECT_EQ(toolkit.statusNote, std::string("Ошибка при загрузке списка сценариев: ") + GetParam().expected);
    EXPECT_THAT(toolkit.errors, IsEmpty());
    window.reset(); // before the server it may still be connected to
}

INSTANTIATE_TEST_SUITE_P(Reasons, FailedLoadTest,
                         ::testing::Values(FailedLoadCase{"NotXml", "<html>Service unavailable</html",
                                                          "not XML: Error parsing end element tag at line 1, column 31 "
                                                          "(offset 30); it begins \"<html>Service unavailable</html\""},
                                           FailedLoadCase{
                                               "NoScenarios",
                                               "<?xml version=\"1.0\"?><tovra_api><version>9</version></tovra_api>",
                                               "в документе нет сценариев"},
                                           FailedLoadCase{"FileNotFound", nullptr, "HTTP status 404 \"Not Found\""}),
                         CaseName{});

TEST_F(WindowLoadTest, AGoodLoadTakesTheNoteAway) {
    start(chainCatalogue());
    sandbox::PaymentSystemProbe::serveCatalogueBody(*payments, "<html>Service unavailable</html");
    press(TfrmTOVRAAPI::Action::LoadScenario);
    ASSERT_NE(toolkit.statusNote, "");

    payments->setCatalogue(chainCatalogue());
    press(TfrmTOVRAAPI::Action::LoadScenario);
    EXPECT_EQ(toolkit.statusNote, "");
    EXPECT_EQ(toolkit.logTexts().back(), "Проверка подписи прошла успешно");
}

TEST_F(WindowLoadTest, AMalformedCatalogueIsAnErrorAndKeepsTheEarlierOne) {
    start(chainCatalogue());
    sandbox::PaymentSystemProbe::serveCatalogueBody(*payments,
                                                    "<?xml version=\"1.0\"?><tovra_api><version>9</version>"
                                                    "<scenario><scenario_id>x</scenario_id></scenario></tovra_api>");
    const std::size_t before = logSize();
    const auto callsBefore = toolkit.calls.size();
    press(TfrmTOVRAAPI::Action::LoadScenario);

    EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Загрузка списка сценариев"));
    ASSERT_EQ(toolkit.errors.size(), 1u);
    EXPECT_FALSE(toolkit.errors[0].empty());
    EXPECT_EQ(form().scenarioList().items.size(), 3u);
    EXPECT_EQ(form().scenarioList().version, "7");
    EXPECT_EQ(toolkit.chooserEntries.size(), 3u);
    EXPECT_THAT(toolkit.rows, IsEmpty());
    for (std::size_t i = callsBefore; i < toolkit.calls.size(); ++i) {
        EXPECT_NE(toolkit.calls[i], "clearChooser");
    }

    // The chooser still points into the kept catalogue, but its row is gone: the run must not address it.
    const std::size_t beforeRun = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(toolkit.logTexts(beforeRun), ElementsAre("Выберите сценарий для продолжения"));
    EXPECT_EQ(toolkit.errors.size(), 1u);
    EXPECT_THAT(merchant.calls(), IsEmpty());
}

TEST_F(WindowLoadTest, AReloadResetsTheResults) {
    start(chainCatalogue());
    press(TfrmTOVRAAPI::Action::GoTest);
    ASSERT_EQ(form().scenarioList().items[0].scenario_result, 1);
    ASSERT_EQ(toolkit.statuses()[0], "Выполнено");

    toolkit.chooser = 2;
    press(TfrmTOVRAAPI::Action::LoadScenario);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Не пройден", "Не пройден", "Не пройден"));
    for (const auto& scenario : form().scenarioList().items) {
        EXPECT_EQ(scenario.scenario_result, 0);
    }
    EXPECT_EQ(toolkit.chooser, 0);
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], "17"); // not reset by a load
}

TEST_F(WindowLoadTest, TheWindowKeepsPaintingWhileItWaits) {
    LoopbackServer slowHost;
    slowHost.server().Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.status = 404;
    });
    slowHost.start();
    catalogueUrl = slowHost.url("/slow");
    int ownWaits = 0;
    WindowSettings windowSettings = settings();
    windowSettings.requester.onWait = [&ownWaits] { ++ownWaits; };
    create(std::move(windowSettings));

    EXPECT_GT(toolkit.keepAliveCount, 0);
    EXPECT_GT(ownWaits, 0);
    EXPECT_THAT(toolkit.logTexts(), ElementsAre("Загрузка списка сценариев", "Ошибка при загрузке списка сценариев"));
    window.reset(); // before the server it may still be connected to
}

} // namespace
} // namespace tovra::test
