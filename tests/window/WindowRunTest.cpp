// The test run: the call built and signed from the scenario and the settings, the log of request and answer,
// the comparisons and verdicts, and chains of scenarios.
#include "tests/support/WindowServers.h"

#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::vector<std::string> wireFields{
    "tovra_trans_id", "service_id", "merchant_trans_id", "merchant_prepare_id", "amount",         "action",
    "error",          "error_note", "sign_time",         "sign_string",         "tovra_paydoc_id"};

TTovraScenarioList single(const TTovrAPIScenario& scenario) {
    TTovraScenarioList list;
    list.version = "1";
    list.items = {scenario};
    return list;
}

using WindowRunTest = ServerWindowFixture;

TEST_F(WindowRunTest, APrepareIsSignedSentLoggedAndJudged) {
    start(single(makeScenario(1, "0", "0")));
    toolkit.boxes[TextBox::ConfirmId] = "5"; // a Prepare sends no prepare id, whatever the box holds
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    const auto calls = merchant.calls();
    ASSERT_EQ(calls.size(), 1u);
    const RecordedCall& call = calls[0];
    EXPECT_EQ(call.path, "/prepare");
    EXPECT_EQ(call.fieldNames, wireFields);
    EXPECT_TRUE(call.signatureMatches);
    EXPECT_EQ(call.field("merchant_prepare_id"), "");
    EXPECT_EQ(call.field("merchant_trans_id"), "MA1");
    EXPECT_EQ(call.field("sign_time"), fixedSignTime);
    const std::string sign = md5Hex("T1"
                                    "77"
                                    "secret"
                                    "MA1"
                                    ""
                                    "50001"
                                    "0" +
                                    fixedSignTime);
    EXPECT_EQ(call.field("sign_string"), sign);

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Выбран сценарий Сценарий 1", "Описание Описание сценария 1",
                            "Подготовленные параметры:", "Prepare Url=" + merchant.prepareUrl(), "tovra_trans_id=T1",
                            "tovra_paydoc_id=D1", "service_id=77", "merchant_trans_id=MA1",
                            "merchant_prepare_id=", "amount=50001", "action=0", "error=0", "error_note=Note 1",
                            "sign_time=" + fixedSignTime, "sign_string=" + sign, "Отправка запроса: >->->->->->->->",
                            "Ответ: <-<-<-<-<-<-<-<", MerchantServer::echo(call).body, "tovra_trans_id=T1",
                            "merchant_trans_id=MA1", "merchant_prepare_id=17", "merchant_confirm_id=", "error=0",
                            "error_note=Success", "Сверка параметров: ************", "Верно: Код ошибки error",
                            "Верно: tovra_trans_id", "Верно: merchant_trans_id", "Верно: merchant_prepare_id",
                            "Сценарий завершен УСПЕШНО", "********************"));
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], "17");
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_EQ(form().scenarioError(), 0);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено"));
    EXPECT_EQ(toolkit.selectedRow, 0);
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

TEST_F(WindowRunTest, ACompleteCarriesTheConfirmIdBoxInItsSignature) {
    start(single(makeScenario(2, "1", "0")));
    toolkit.boxes[TextBox::ConfirmId] = "17";
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    const auto calls = merchant.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/complete");
    EXPECT_TRUE(calls[0].signatureMatches);
    EXPECT_EQ(calls[0].field("merchant_prepare_id"), "17");
    EXPECT_EQ(calls[0].field("sign_string"), md5Hex("T2"
                                                    "77"
                                                    "secret"
                                                    "MA2"
                                                    "17"
                                                    "50002"
                                                    "1" +
                                                    fixedSignTime));

    const auto texts = toolkit.logTexts(before);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[3], "Complite Url=" + merchant.completeUrl());
    EXPECT_EQ(texts[8], "merchant_prepare_id=17");
    EXPECT_THAT(std::vector<std::string>(texts.end() - 7, texts.end()),
                ElementsAre("Сверка параметров: ************", "Верно: Код ошибки error", "Верно: tovra_trans_id",
                            "Верно: merchant_trans_id", "Верно: merchant_confirm_id", "Сценарий завершен УСПЕШНО",
                            "********************"));
    // A Complete answer's ids are not kept.
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], "17");
}

struct TemplateCase {
    const char* format;
    const char* confirmId;
    const char* sent;
};

void PrintTo(const TemplateCase& c, std::ostream* os) {
    *os << quoted(c.format) << " with " << quoted(c.confirmId);
}

class PrepareIdTemplateTest : public ServerWindowFixture, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(PrepareIdTemplateTest, ACompleteSendsItsTemplateFilledFromTheBox) {
    TTovrAPIScenario complete = makeScenario(2, "1", "0");
    complete.req_merchant_prepare_id = GetParam().format;
    start(single(complete));
    toolkit.boxes[TextBox::ConfirmId] = GetParam().confirmId;
    press(TfrmTOVRAAPI::Action::GoTest);
    const auto calls = merchant.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].field("merchant_prepare_id"), GetParam().sent);
    EXPECT_TRUE(calls[0].signatureMatches);
}

INSTANTIATE_TEST_SUITE_P(Templates, PrepareIdTemplateTest,
                         ::testing::Values(TemplateCase{"%s", "17", "17"}, TemplateCase{"%s", "", ""},
                                           TemplateCase{"fixed-5", "17", "fixed-5"}, TemplateCase{"", "17", ""},
                                           TemplateCase{"P%s/100%%", "17", "P17/100%"},
                                           TemplateCase{"%.1s", "17", "1"}));

TEST_F(WindowRunTest, TheScenariosKeySuffixSignsButTheKeyIsNeverSentNorLogged) {
    TTovrAPIScenario scenario = makeScenario(1, "0", "0");
    scenario.req_secret_key = "X";
    start(single(scenario));
    merchant.setSecretKey("secretX");
    press(TfrmTOVRAAPI::Action::GoTest);

    const auto calls = merchant.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].signatureMatches);
    for (const auto& [name, value] : calls[0].form) {
        EXPECT_EQ(value.find("secret"), std::string::npos) << name;
    }
    for (const std::string& line : toolkit.log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
}

// Verdicts: what the merchant answers against what the scenario expects.
struct VerdictCase {
    const char* name;
    const char* action;
    const char* expectedError;
    MerchantAnswer answer;
    std::vector<std::string> comparisons;
    bool passes;
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
    *os << c.name;
}

class VerdictTest : public ServerWindowFixture, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(VerdictTest, ComparesTheAnswerWithTheExpectation) {
    const VerdictCase& c = GetParam();
    start(single(makeScenario(1, c.action, c.expectedError)));
    toolkit.boxes[TextBox::ConfirmId] = "17";
    merchant.setAnswer([&c](const RecordedCall&) { return c.answer; });
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    const auto texts = toolkit.logTexts(before);
    const auto check = std::find(texts.begin(), texts.end(), "Сверка параметров: ************");
    ASSERT_NE(check, texts.end());
    std::vector<std::string> expected = c.comparisons;
    expected.push_back(c.passes ? "Сценарий завершен УСПЕШНО" : "Сценарий завершен НЕУСПЕШНО");
    expected.push_back("********************");
    EXPECT_THAT(std::vector<std::string>(check + 1, texts.end()), ElementsAreArray(expected));
    EXPECT_EQ(form().scenarioError(), c.passes ? 0 : 1);
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, c.passes ? 1 : 0);
    EXPECT_THAT(toolkit.statuses(), ElementsAre(c.passes ? "Выполнено" : "Не пройден"));
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

const std::string wrong = "                    Неверно: ";

INSTANTIATE_TEST_SUITE_P(
    Answers, VerdictTest,
    ::testing::Values(
        VerdictCase{"ExpectedErrorCodeOnly",
                    "0",
                    "-71",
                    {200, R"({"error":-71,"error_note":"Ok"})"},
                    {"Верно: Код ошибки error"},
                    true},
        VerdictCase{"OtherErrorCode", "0", "-71", {200, R"({"error":-5})"}, {wrong + "Код ошибки error"}, false},
        VerdictCase{"SuccessWithoutPrepareId",
                    "0",
                    "0",
                    {200, R"({"tovra_trans_id":"T1","merchant_trans_id":"MA1","error":0})"},
                    {"Верно: Код ошибки error", "Верно: tovra_trans_id", "Верно: merchant_trans_id",
                     wrong + "merchant_prepare_id"},
                    false},
        VerdictCase{"EmptyPrepareId",
                    "0",
                    "0",
                    {200, R"({"tovra_trans_id":"T1","merchant_trans_id":"MA1","merchant_prepare_id":"","error":0})"},
                    {"Верно: Код ошибки error", "Верно: tovra_trans_id", "Верно: merchant_trans_id",
                     wrong + "merchant_prepare_id"},
                    false},
        VerdictCase{"WrongIds",
                    "0",
                    "0",
                    {200, R"({"tovra_trans_id":"T9","merchant_trans_id":"A1","merchant_prepare_id":3,"error":0})"},
                    {"Верно: Код ошибки error", wrong + "tovra_trans_id", wrong + "merchant_trans_id",
                     "Верно: merchant_prepare_id"},
                    false},
        VerdictCase{"ZerosDiffer",
                    "0",
                    "0",
                    {200, R"({"tovra_trans_id":"T1","merchant_trans_id":"MA1","merchant_prepare_id":3,"error":"00"})"},
                    {wrong + "Код ошибки error", "Верно: tovra_trans_id", "Верно: merchant_trans_id",
                     "Верно: merchant_prepare_id"},
                    false},
        VerdictCase{"CompleteWithoutConfirmId",
                    "1",
                    "0",
                    {200, R"({"tovra_trans_id":"T1","merchant_trans_id":"MA1","error":0})"},
                    {"Верно: Код ошибки error", "Верно: tovra_trans_id", "Верно: merchant_trans_id",
                     wrong + "merchant_confirm_id"},
                    false},
        VerdictCase{
            "EmptyExpectationNoCode", "0", "", {200, R"({"error_note":"none"})"}, {"Верно: Код ошибки error"}, true},
        VerdictCase{"EmptyExpectationEmptyCode", "1", "", {200, R"({"error":""})"}, {"Верно: Код ошибки error"}, true},
        VerdictCase{"EmptyExpectationZero", "0", "", {200, R"({"error":0})"}, {wrong + "Код ошибки error"}, false},
        VerdictCase{"MerchantFails",
                    "0",
                    "0",
                    {500, R"({"error":0})"},
                    {wrong + "Код ошибки error", wrong + "tovra_trans_id", wrong + "merchant_trans_id",
                     wrong + "merchant_prepare_id"},
                    false},
        VerdictCase{"NotJson",
                    "1",
                    "0",
                    {200, "<html>OK</html>"},
                    {wrong + "Код ошибки error", wrong + "tovra_trans_id", wrong + "merchant_trans_id",
                     wrong + "merchant_confirm_id"},
                    false}),
    CaseName());

TEST_F(WindowRunTest, AFailedExchangeLogsEmptyValues) {
    start(single(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{404, "{}"}; });
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    const auto texts = toolkit.logTexts(before);
    const auto answer = std::find(texts.begin(), texts.end(), "Ответ: <-<-<-<-<-<-<-<");
    ASSERT_NE(answer, texts.end());
    EXPECT_THAT(std::vector<std::string>(answer + 1, answer + 8),
                ElementsAre("", "tovra_trans_id=", "merchant_trans_id=", "merchant_prepare_id=", "merchant_confirm_id=",
                            "error=", "error_note="));
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], "");
}

// edConfirmId takes a Prepare answer's merchant_prepare_id, and only a non-empty one; Complete answers never write it.
struct ConfirmIdCase {
    const char* name;
    const char* action;
    const char* answer;
    const char* box;
};

void PrintTo(const ConfirmIdCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfirmIdTest : public ServerWindowFixture, public ::testing::WithParamInterface<ConfirmIdCase> {};

TEST_P(ConfirmIdTest, KeepsTheLastPrepareIdReceived) {
    start(single(makeScenario(1, GetParam().action, "0")));
    toolkit.boxes[TextBox::ConfirmId] = "5";
    const std::string answer = GetParam().answer;
    merchant.setAnswer([answer](const RecordedCall&) { return MerchantAnswer{200, answer}; });
    press(TfrmTOVRAAPI::Action::GoTest);
    ASSERT_EQ(merchant.calls().size(), 1u);
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], GetParam().box);
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmIdTest,
    ::testing::Values(ConfirmIdCase{"PrepareNumber", "0", R"({"merchant_prepare_id":17})", "17"},
                      ConfirmIdCase{"PrepareText", "0", R"({"merchant_prepare_id":"p-9","error":-1})", "p-9"},
                      ConfirmIdCase{"PrepareEmpty", "0", R"({"merchant_prepare_id":""})", "5"},
                      ConfirmIdCase{"PrepareWithout", "0", R"({"error":0})", "5"},
                      ConfirmIdCase{"PrepareNotJson", "0", "17", "5"},
                      ConfirmIdCase{"Complete", "1", R"({"merchant_prepare_id":42,"merchant_confirm_id":43})", "5"}),
    CaseName());

TEST_F(WindowRunTest, ALaterFailureShowsButKeepsTheResult) {
    start(single(makeScenario(1, "0", "0")));
    press(TfrmTOVRAAPI::Action::GoTest);
    ASSERT_EQ(form().scenarioList().items[0].scenario_result, 1);

    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{200, R"({"error":-1})"}; });
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Не пройден"));
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_EQ(toolkit.logTexts().back(), "********************");
    EXPECT_EQ(toolkit.boxes[TextBox::ConfirmId], "17"); // an answer without an id leaves the box alone
}

TEST_F(WindowRunTest, AFailureDoesNotCarryOverToTheNextRun) {
    start(single(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{200, R"({"error":-1})"}; });
    press(TfrmTOVRAAPI::Action::GoTest);
    ASSERT_EQ(form().scenarioError(), 1);

    merchant.setAnswer(MerchantServer::echo);
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    const auto texts = toolkit.logTexts(before);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "Сценарий завершен УСПЕШНО");
    EXPECT_EQ(form().scenarioError(), 0);
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено"));
}

TEST_F(WindowRunTest, AnActionThatIsNoIntegerEndsTheRunInTheErrorBox) {
    start(single(makeScenario(1, "x", "0")));
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_THAT(toolkit.errors, ElementsAre("'x' is not a valid integer value"));
    EXPECT_EQ(toolkit.logTexts(before).back(), "Отправка запроса: >->->->->->->->");
    EXPECT_THAT(merchant.calls(), IsEmpty());
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Не пройден"));
    // The window stays usable.
    press(TfrmTOVRAAPI::Action::LoadScenario);
    EXPECT_EQ(toolkit.logTexts().back(), "Проверка подписи прошла успешно");
}

TEST_F(WindowRunTest, ABadTemplateEndsEvenAPrepareThatWouldNotSendIt) {
    TTovrAPIScenario prepare = makeScenario(1, "0", "0");
    prepare.req_merchant_prepare_id = "%s-%d";
    start(single(prepare));
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_THAT(toolkit.errors, ElementsAre("Format '%s-%d' invalid or incompatible with argument"));
    EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Выбран сценарий Сценарий 1", "Описание Описание сценария 1"));
    EXPECT_THAT(merchant.calls(), IsEmpty());
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 0);
}

// Log lines that mark the structure of a run or a chain.
std::vector<std::string> outline(const std::vector<std::string>& texts) {
    std::vector<std::string> marks;
    for (const std::string& text : texts) {
        if (text.empty() || text.starts_with("Выбран сценарий") || text.starts_with("Сценарий завершен") ||
            text == "********************") {
            marks.push_back(text);
        }
    }
    return marks;
}

using WindowChainTest = ServerWindowFixture;

TEST_F(WindowChainTest, APrepareHandsItsIdToTheFollowingComplete) {
    start(chainCatalogue());
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    const auto calls = merchant.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].path, "/prepare");
    EXPECT_EQ(calls[1].path, "/complete");
    EXPECT_EQ(calls[1].field("merchant_prepare_id"), "17");
    EXPECT_TRUE(calls[0].signatureMatches);
    EXPECT_TRUE(calls[1].signatureMatches);

    const auto texts = toolkit.logTexts(before);
    EXPECT_THAT(outline(texts),
                ElementsAre("Выбран сценарий Сценарий 1", "", "Сценарий завершен УСПЕШНО переход к следующему сценарию",
                            "Выбран сценарий Сценарий 2", "Сценарий завершен УСПЕШНО", "********************"));
    const auto gap = std::find(texts.begin(), texts.end(), "");
    ASSERT_NE(gap, texts.begin());
    EXPECT_EQ(*(gap - 1), "Верно: merchant_prepare_id");
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Выполнено", "Не пройден"));
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_EQ(form().scenarioList().items[1].scenario_result, 1);
    EXPECT_EQ(toolkit.chooser, 1);
    EXPECT_EQ(toolkit.selectedRow, 1);
}

TEST_F(WindowChainTest, AFailingLinkDoesNotFollowItsSuccessor) {
    start(chainCatalogue());
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{200, R"({"error":-1})"}; });
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_EQ(merchant.calls().size(), 1u);
    EXPECT_THAT(outline(toolkit.logTexts(before)),
                ElementsAre("Выбран сценарий Сценарий 1", "Сценарий завершен НЕУСПЕШНО", "********************"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Не пройден", "Не пройден", "Не пройден"));
    EXPECT_EQ(toolkit.chooser, 0);
}

TEST_F(WindowChainTest, ASecondLinkThatFailsEndsTheChain) {
    start(chainCatalogue());
    merchant.setAnswer([](const RecordedCall& call) {
        return call.path == "/prepare" ? MerchantServer::echo(call) : MerchantAnswer{200, R"({"error":-2})"};
    });
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(outline(toolkit.logTexts(before)),
                ElementsAre("Выбран сценарий Сценарий 1", "", "Сценарий завершен УСПЕШНО переход к следующему сценарию",
                            "Выбран сценарий Сценарий 2", "Сценарий завершен НЕУСПЕШНО", "********************"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Не пройден", "Не пройден"));
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_EQ(form().scenarioList().items[1].scenario_result, 0);
}

TEST_F(WindowChainTest, ASuccessorMissingFromTheCatalogueEndsAsAPlainPass) {
    start(single(makeScenario(1, "0", "0", 42)));
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(outline(toolkit.logTexts(before)),
                ElementsAre("Выбран сценарий Сценарий 1", "Сценарий завершен УСПЕШНО", "********************"));
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
}

struct CycleCase {
    const char* name;
    std::vector<std::pair<int, int>> links; // scenario id and successor, all Prepare calls
    std::vector<std::string> outline;
    std::size_t calls;
};

void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainCycleTest : public ServerWindowFixture, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(ChainCycleTest, AChainBackToAScenarioAlreadyRunEndsThereAsAPass) {
    TTovraScenarioList list;
    list.version = "1";
    for (const auto& [id, successor] : GetParam().links) {
        list.items.push_back(makeScenario(id, "0", "0", successor));
    }
    start(list);
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_EQ(merchant.calls().size(), GetParam().calls);
    EXPECT_THAT(outline(toolkit.logTexts(before)), ElementsAreArray(GetParam().outline));
    EXPECT_THAT(toolkit.errors, IsEmpty());
    for (std::size_t i = 0; i < GetParam().calls; ++i) {
        EXPECT_EQ(form().scenarioList().items[i].scenario_result, 1);
        EXPECT_EQ(toolkit.statuses()[i], "Выполнено");
    }
}

const std::string onward = "Сценарий завершен УСПЕШНО переход к следующему сценарию";

INSTANTIATE_TEST_SUITE_P(
    Cycles, ChainCycleTest,
    ::testing::Values(CycleCase{"ToItself",
                                {{1, 1}},
                                {"Выбран сценарий Сценарий 1", "Сценарий завершен УСПЕШНО", "********************"},
                                1},
                      CycleCase{"BackToTheFirst",
                                {{1, 2}, {2, 1}},
                                {"Выбран сценарий Сценарий 1", "", onward, "Выбран сценарий Сценарий 2",
                                 "Сценарий завершен УСПЕШНО", "********************"},
                                2},
                      CycleCase{"BackToTheMiddle",
                                {{1, 2}, {2, 3}, {3, 2}},
                                {"Выбран сценарий Сценарий 1", "", onward, "Выбран сценарий Сценарий 2", "", onward,
                                 "Выбран сценарий Сценарий 3", "Сценарий завершен УСПЕШНО", "********************"},
                                3}),
    CaseName());

TEST_F(WindowChainTest, ALinkGoesToTheFirstScenarioWithTheId) {
    TTovraScenarioList list;
    list.version = "1";
    TTovrAPIScenario second = makeScenario(5, "0", "0");
    second.scenario_name = "Первый с номером 5";
    TTovrAPIScenario third = makeScenario(5, "0", "0");
    third.scenario_name = "Второй с номером 5";
    list.items = {makeScenario(1, "0", "0", 5), second, third};
    start(list);
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(outline(toolkit.logTexts()),
                ElementsAre("Выбран сценарий Сценарий 1", "", onward, "Выбран сценарий Первый с номером 5",
                            "Сценарий завершен УСПЕШНО", "********************"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Выполнено", "Не пройден"));
}

// An error while the second link is prepared or sent ends the whole chain where it arose.
struct ChainErrorCase {
    const char* name;
    std::function<void(TTovrAPIScenario&)> breakLink;
    const char* error;
    const char* lastLine;
};

void PrintTo(const ChainErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ChainErrorTest : public ServerWindowFixture, public ::testing::WithParamInterface<ChainErrorCase> {};

TEST_P(ChainErrorTest, EndsEveryRunOfTheChain) {
    TTovraScenarioList list = chainCatalogue();
    GetParam().breakLink(list.items[1]);
    start(list);
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_THAT(toolkit.errors, ElementsAre(GetParam().error));
    const auto texts = toolkit.logTexts(before);
    EXPECT_EQ(texts.back(), GetParam().lastLine);
    EXPECT_THAT(outline(texts), ElementsAre("Выбран сценарий Сценарий 1", "", onward, "Выбран сценарий Сценарий 2"));
    EXPECT_EQ(merchant.calls().size(), 1u);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Не пройден", "Не пройден"));
    EXPECT_EQ(form().scenarioList().items[0].scenario_result, 1);
    EXPECT_EQ(form().scenarioList().items[1].scenario_result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ChainErrorTest,
    ::testing::Values(ChainErrorCase{"BadTemplate", [](TTovrAPIScenario& s) { s.req_merchant_prepare_id = "%d"; },
                                     "Format '%d' invalid or incompatible with argument",
                                     "Описание Описание сценария 2"},
                      ChainErrorCase{"ActionNoInteger", [](TTovrAPIScenario& s) { s.req_action = "1a"; },
                                     "'1a' is not a valid integer value", "Отправка запроса: >->->->->->->->"}),
    CaseName());

} // namespace
} // namespace tovra::test
