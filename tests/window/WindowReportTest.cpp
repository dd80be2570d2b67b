// The report: its five encrypted parameters as the payment system decrypts them, the registration status, and
// the close question that offers to send it.
#include "tests/support/WindowServers.h"

#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const FakeToolkit::Message registeredNotice{
    "Регистрация завершена!", "Ваши данные зарегистрированы! Благодарим за отлично проделанную работу! :)"};
const FakeToolkit::Message closeQuestion{"Тестирование завершено",
                                         "Все тесты успешно пройдены! Хотите отправить отчет?"};

// Two scenarios, a Prepare and the Complete it leads to: one press passes both.
TTovraScenarioList twoLinks() {
    TTovraScenarioList list;
    list.version = "3";
    list.items = {makeScenario(1, "0", "0", 2), makeScenario(2, "1", "0")};
    return list;
}

class WindowReportTest : public ServerWindowFixture {
protected:
    // Loads the catalogue and passes every scenario.
    void passAll(TTovraScenarioList list = twoLinks()) {
        start(std::move(list));
        press(TfrmTOVRAAPI::Action::GoTest);
        for (const auto& scenario : form().scenarioList().items) {
            ASSERT_EQ(scenario.scenario_result, 1);
        }
    }

    // A report endpoint of the test's own, for answers the payment system would not give.
    LoopbackServer registry;
    MerchantAnswer registryAnswer{200, R"({"register_status":1,"register_message":"Отклонено"})"};
    void startRegistry() {
        registry.server().Post("/register", [this](const httplib::Request&, httplib::Response& response) {
            response.status = registryAnswer.status;
            response.set_content(registryAnswer.body, "application/json");
        });
        registry.start();
    }
};

TEST_F(WindowReportTest, SendsTheFourSettingsAndTheirDigestEncrypted) {
    passAll();
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report);

    const auto reports = payments->reports();
    ASSERT_EQ(reports.size(), 1u);
    const sandbox::ReceivedReport& report = reports[0];
    EXPECT_EQ(report.url_prepare, merchant.prepareUrl());
    EXPECT_EQ(report.url_complete, merchant.completeUrl());
    EXPECT_EQ(report.service_id, "77");
    EXPECT_EQ(report.merchant_user_id, "U1");
    // The digest runs over the settings in the reverse of their parameter order: U + S + C + P.
    EXPECT_EQ(report.sign, md5Hex("U1"
                                  "77" +
                                  merchant.completeUrl() + merchant.prepareUrl()));
    EXPECT_TRUE(report.signMatches);
    ASSERT_EQ(report.register_status, "0");

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Криптование параметра 1", "Успешно", "Криптование параметра 2", "Успешно",
                            "Криптование параметра 3", "Успешно", "Криптование параметра 4", "Успешно",
                            "Криптование параметра 5", "Успешно",
                            "Статус регистрации отчета:" + report.register_message));
    EXPECT_THAT(toolkit.notices, ElementsAre(registeredNotice));
    EXPECT_TRUE(form().registered());
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

TEST_F(WindowReportTest, NeedsEveryScenarioPassed) {
    start(chainCatalogue());
    press(TfrmTOVRAAPI::Action::GoTest); // the chain passes the first two; the third is never run
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report);

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Из 3 сценариев выполнено 2. Необходимо выполнить все сценарии!"));
    EXPECT_THAT(payments->reports(), IsEmpty());
    EXPECT_TRUE(form().FormCloseQuery()); // not all passed: no question
    EXPECT_THAT(toolkit.questions, IsEmpty());
}

TEST_F(WindowReportTest, SendsNothingWhenTheCatalogueFailsItsCheck) {
    passAll();
    std::filesystem::remove(keys.publicKey);
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report);

    const auto texts = toolkit.logTexts(before);
    ASSERT_EQ(texts.size(), 1u); // the cipher's message, nothing of the report's own
    EXPECT_FALSE(texts[0].empty());
    EXPECT_THAT(payments->reports(), IsEmpty());
    EXPECT_FALSE(form().registered());
}

TEST_F(WindowReportTest, EmptySettingsBoxesGiveALineEachAndSendNothing) {
    passAll();
    toolkit.boxes[TextBox::CompleteURL].clear();
    toolkit.boxes[TextBox::MerchantUserId].clear();
    toolkit.boxes[TextBox::SecretKey].clear(); // not part of the report
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report);

    EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Укажите Complete URL", "Укажите MERCHANT USER ID"));
    EXPECT_THAT(payments->reports(), IsEmpty());
}

TEST_F(WindowReportTest, AParameterTooLongForTheKeyIsSentEmpty) {
    startRegistry();
    TTovraScenarioList list = twoLinks();
    list.url_reg = registry.url("/register");
    passAll(list);
    // 2048-bit keys take at most 245 bytes.
    toolkit.boxes[TextBox::ServiceID] = std::string(246, 's');
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report);

    const auto texts = toolkit.logTexts(before);
    ASSERT_EQ(texts.size(), 11u);
    EXPECT_EQ(texts[4], "Криптование параметра 3");
    EXPECT_NE(texts[5], "Успешно");
    EXPECT_FALSE(texts[5].empty());
    EXPECT_EQ(texts[6], "Криптование параметра 4");
    EXPECT_EQ(texts[10], "Статус регистрации отчета:Отклонено");

    const auto request = registry.lastRequest();
    EXPECT_NE(request.body.find("param3=&param4="), std::string::npos) << request.body;
    EXPECT_EQ(request.body.find("param2=&"), std::string::npos);
}

struct RegistryCase {
    const char* name;
    MerchantAnswer answer;
    const char* line;
};

void PrintTo(const RegistryCase& c, std::ostream* os) {
    *os << c.name;
}

class RegistryAnswerTest : public WindowReportTest, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryAnswerTest, AnythingButStatusZeroLeavesTheReportUnregistered) {
    startRegistry();
    TTovraScenarioList list = twoLinks();
    list.url_reg = registry.url("/register");
    passAll(list);
    registryAnswer = {200, R"({"register_status":"0","register_message":"Принято"})"};
    press(TfrmTOVRAAPI::Action::Report);
    ASSERT_TRUE(form().registered());
    ASSERT_EQ(toolkit.notices.size(), 1u);

    registryAnswer = GetParam().answer;
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::Report); // a registered report can be sent again
    EXPECT_EQ(toolkit.logTexts(before).back(), GetParam().line);
    EXPECT_FALSE(form().registered());
    EXPECT_EQ(toolkit.notices.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Answers, RegistryAnswerTest,
                         ::testing::Values(RegistryCase{"Refused",
                                                        {200,
                                                         R"({"register_status":1,"register_message":"Отклонено"})"},
                                                        "Статус регистрации отчета:Отклонено"},
                                           RegistryCase{"StatusAsText",
                                                        {200, R"({"register_status":"00","register_message":"Почти"})"},
                                                        "Статус регистрации отчета:Почти"},
                                           RegistryCase{"NoStatus",
                                                        {200, R"({"register_message":"Нет статуса"})"},
                                                        "Статус регистрации отчета:Нет статуса"},
                                           RegistryCase{"Unavailable",
                                                        {503, R"({"register_status":0,"register_message":"Принято"})"},
                                                        "Статус регистрации отчета:"}),
                         CaseName());

TEST_F(WindowReportTest, ANumericZeroStatusRegisters) {
    startRegistry();
    TTovraScenarioList list = twoLinks();
    list.url_reg = registry.url("/register");
    passAll(list);
    registryAnswer = {200, R"({"register_status":0,"register_message":"Готово"})"};
    press(TfrmTOVRAAPI::Action::Report);
    EXPECT_TRUE(form().registered());
    EXPECT_THAT(toolkit.notices, ElementsAre(registeredNotice));
    EXPECT_EQ(toolkit.logTexts().back(), "Статус регистрации отчета:Готово");
}

using CloseQuestionTest = WindowReportTest;

TEST_F(CloseQuestionTest, ClosesAtOnceWhileAScenarioHasNotPassed) {
    start(twoLinks());
    EXPECT_TRUE(form().FormCloseQuery());
    EXPECT_THAT(toolkit.questions, IsEmpty());
}

TEST_F(CloseQuestionTest, NoClosesWithoutAReport) {
    passAll();
    toolkit.answers = {false};
    EXPECT_TRUE(form().FormCloseQuery());
    EXPECT_THAT(toolkit.questions, ElementsAre(closeQuestion));
    EXPECT_THAT(payments->reports(), IsEmpty());
}

TEST_F(CloseQuestionTest, YesSendsTheReportAndStaysOpenThenClosesOnceRegistered) {
    passAll();
    toolkit.answers = {true};
    EXPECT_FALSE(form().FormCloseQuery());
    EXPECT_THAT(toolkit.questions, ElementsAre(closeQuestion));
    EXPECT_EQ(payments->reports().size(), 1u);
    EXPECT_TRUE(form().registered());

    // Registered: closes without asking again.
    EXPECT_TRUE(form().FormCloseQuery());
    EXPECT_EQ(toolkit.questions.size(), 1u);
}

TEST_F(CloseQuestionTest, AsksAgainWhileTheReportIsNotRegistered) {
    startRegistry();
    TTovraScenarioList list = twoLinks();
    list.url_reg = registry.url("/register");
    passAll(list);
    toolkit.answers = {true, false};
    EXPECT_FALSE(form().FormCloseQuery()); // sent, refused
    EXPECT_FALSE(form().registered());
    EXPECT_TRUE(form().FormCloseQuery()); // asked again; No closes
    EXPECT_EQ(toolkit.questions.size(), 2u);
}

} // namespace
} // namespace tovra::test
