// "Run every scenario": each scenario once, chains followed from their heads, cycles last, and what the window
// tells an observer about each run.
#include "tests/support/WindowServers.h"

#include "client/QuotedText.h"
#include "tests/support/Gate.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

#include <algorithm>

namespace tovra::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using Verdict = ScenarioRecord::Verdict;

// Every scenario's own tovra_trans_id ("T" and its id), in the order the merchant received the calls.
std::vector<std::string> callsByScenario(const MerchantServer& merchant) {
    std::vector<std::string> ids;
    for (const RecordedCall& call : merchant.calls()) {
        ids.push_back(call.field("tovra_trans_id"));
    }
    return ids;
}

class Observer : public ScenarioObserver {
public:
    void scenarioStarting(std::size_t position, const TTovraScenarioList& catalogue) override {
        started.push_back(catalogue.items.at(position).scenario_id);
    }
    void scenarioFinished(ScenarioRecord&& record) override { records.push_back(std::move(record)); }

    std::vector<std::int32_t> started;
    std::vector<ScenarioRecord> records;
};

class WindowRunAllTest : public ServerWindowFixture {
protected:
    std::size_t startObserved(TTovraScenarioList list) {
        WindowSettings observed = settings();
        observed.observer = &observer;
        return start(std::move(list), std::move(observed));
    }

    Observer observer;
};

TTovraScenarioList tangledCatalogue() {
    TTovraScenarioList list;
    list.version = "3";
    list.items = {
        makeScenario(5, "1", "0"),     // the follower of 4, listed before it
        makeScenario(4, "0", "0", 5),  // its head
        makeScenario(6, "0", "0", 7),  // a cycle: 6 leads to 7 ...
        makeScenario(7, "1", "0", 6),  // ... and 7 back to 6
        makeScenario(8, "0", "0", 8),  // a link to itself
        makeScenario(9, "0", "0"),     // on its own
        makeScenario(10, "0", "0", 5), // a second head leading to 5, which has run by then
    };
    return list;
}

TEST_F(WindowRunAllTest, RunsEachScenarioOnceHeadsFirstAndCyclesLast) {
    start(tangledCatalogue());
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T4", "T5", "T8", "T9", "T10", "T6", "T7"));
    EXPECT_THAT(toolkit.statuses(), Each(Eq("Выполнено")));
    EXPECT_THAT(toolkit.errors, IsEmpty());
    for (const TTovrAPIScenario& scenario : form().scenarioList().items) {
        EXPECT_EQ(scenario.scenario_result, 1) << scenario.scenario_id;
    }
    // The Complete of each chain carries the prepare id its own Prepare was given.
    for (const RecordedCall& call : merchant.calls()) {
        EXPECT_TRUE(call.signatureMatches);
    }
}

TEST_F(WindowRunAllTest, AFailedLinkLeavesItsFollowersUnrunAndTheNextHeadRuns) {
    TTovraScenarioList list;
    list.version = "1";
    list.items = {makeScenario(1, "0", "0", 2), makeScenario(2, "1", "0", 3), makeScenario(3, "1", "0"),
                  makeScenario(4, "0", "0")};
    start(list);
    merchant.setAnswer([](const RecordedCall& call) {
        return call.field("tovra_trans_id") == "T2" ? MerchantAnswer{200, R"({"error":-2})"}
                                                    : MerchantServer::echo(call);
    });
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T1", "T2", "T4"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Не пройден", "Не пройден", "Выполнено"));
    EXPECT_EQ(form().scenarioList().items[2].scenario_result, 0);
}

TEST_F(WindowRunAllTest, ChecksTheSettingsFirstAndRunsNothingWithoutThem) {
    start(chainCatalogue());
    toolkit.boxes[TextBox::ServiceID].clear();
    toolkit.boxes[TextBox::SecretKey].clear();
    const std::size_t before = logSize();
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Укажите SERVICE ID", "Укажите SECRET KEY"));
    EXPECT_THAT(merchant.calls(), IsEmpty());
}

TEST_F(WindowRunAllTest, SaysSoWhenNoCatalogueIsLoaded) {
    create(); // the catalogue host answers 404
    toolkit.fillSettings(merchant.prepareUrl(), merchant.completeUrl(), "77", "U1", "secret", "M");
    const std::size_t before = toolkit.log.size();
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Нет загруженных сценариев"));
    EXPECT_THAT(merchant.calls(), IsEmpty());
}

TEST_F(WindowRunAllTest, AnErrorEndsItsChainInTheErrorBoxAndTheNextChainRuns) {
    TTovraScenarioList list = chainCatalogue();
    list.items[1].req_action = "1a";
    list.items[2].rep_error = "0";
    start(list);
    press(TfrmTOVRAAPI::Action::RunAll);

    // One box after the whole run, naming the scenario whose run the error ended.
    EXPECT_THAT(toolkit.errors, ElementsAre("Сценарий 2 (Сценарий 2): '1a' is not a valid integer value"));
    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T1", "T3"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Не пройден", "Выполнено"));
    EXPECT_EQ(toolkit.calls.back(), "showError");
}

TEST_F(WindowRunAllTest, TellsTheObserverEachRunWithItsVerdictMismatchesAndLogLines) {
    TTovraScenarioList list = chainCatalogue(); // 1 leads to 2; 3 expects -71
    list.items.push_back(makeScenario(4, "0", "0"));
    list.items[3].req_action = "x";
    const std::size_t before = startObserved(list);
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(observer.started, ElementsAre(1, 2, 3, 4));
    ASSERT_EQ(observer.records.size(), 4u);
    const auto positions = [this] {
        std::vector<std::size_t> result;
        for (const ScenarioRecord& record : observer.records) {
            result.push_back(record.position);
        }
        return result;
    }();
    EXPECT_THAT(positions, ElementsAre(0u, 1u, 2u, 3u));
    EXPECT_EQ(observer.records[0].verdict, Verdict::Passed);
    EXPECT_EQ(observer.records[1].verdict, Verdict::Passed);
    EXPECT_EQ(observer.records[2].verdict, Verdict::Failed);
    EXPECT_EQ(observer.records[3].verdict, Verdict::Error);
    EXPECT_EQ(observer.records[3].error, "'x' is not a valid integer value");
    EXPECT_THAT(observer.records[0].mismatches, IsEmpty());
    EXPECT_THAT(observer.records[2].mismatches,
                ElementsAre(fixedStamp + "|                    Неверно: Код ошибки error"));

    // The records' lines are the log's own, one after another, each run's from its choice to its verdict.
    std::vector<std::string> recorded;
    for (const ScenarioRecord& record : observer.records) {
        ASSERT_FALSE(record.log.empty());
        EXPECT_EQ(record.log.front(),
                  fixedStamp + "|Выбран сценарий " + catalogue.items[record.position].scenario_name);
        recorded.insert(recorded.end(), record.log.begin(), record.log.end());
    }
    EXPECT_EQ(observer.records[0].log.back(), fixedStamp + "|Сценарий завершен УСПЕШНО переход к следующему сценарию");
    EXPECT_EQ(observer.records[2].log.back(), fixedStamp + "|********************");
    // The run's count comes after the last record's lines.
    const std::vector<std::string> logged(toolkit.log.begin() + static_cast<std::ptrdiff_t>(before),
                                          toolkit.log.end() - 1);
    EXPECT_EQ(recorded, logged);
    EXPECT_EQ(toolkit.log.back(), fixedStamp + "|Итог: выполнено 2, не пройдено 1, с ошибкой 1, не запускалось 0");
}

// The row and the observer's record keep a diagnosis for every scenario: a long answer is kept shortened in both
// (its body, the values compared, its error_note), what the call sent whole, so that what a run keeps does not
// grow with the answers' sizes.
TEST_F(WindowRunAllTest, ALongAnswerIsKeptShortenedInTheRowsAndRecordsDiagnosis) {
    TTovraScenarioList list;
    list.version = "long";
    list.items = {makeScenario(1, "0", "0")};
    startObserved(list);
    const std::string note(3 * maxEntryCharacters, 'n');
    const std::string id(2 * maxEntryCharacters, 'i');
    merchant.setAnswer([&](const RecordedCall& call) {
        nlohmann::json body = nlohmann::json::parse(MerchantServer::echo(call).body);
        body["error"] = -9;
        body["error_note"] = note;
        body["merchant_trans_id"] = id;
        return MerchantAnswer{200, body.dump()};
    });
    press(TfrmTOVRAAPI::Action::RunAll);

    ASSERT_EQ(observer.records.size(), 1u);
    ASSERT_TRUE(observer.records[0].diagnosis);
    const Diagnosis* kept = &*observer.records[0].diagnosis;
    for (const Diagnosis* diagnosis : {form().lastDiagnosis(0), kept}) {
        ASSERT_NE(diagnosis, nullptr);
        EXPECT_EQ(diagnosis->verdict, Diagnosis::Verdict::Failed);
        EXPECT_EQ(diagnosis->answerErrorNote, shortenedEntry(note));
        const auto merchantTransId =
            std::find_if(diagnosis->comparisons.begin(), diagnosis->comparisons.end(),
                         [](const Comparison& comparison) { return comparison.field == "merchant_trans_id"; });
        ASSERT_NE(merchantTransId, diagnosis->comparisons.end());
        EXPECT_EQ(merchantTransId->received, shortenedEntry(id));
        EXPECT_FALSE(merchantTransId->matched);
        ASSERT_TRUE(diagnosis->exchange);
        EXPECT_LE(diagnosis->exchange->responseBody.size(), kDiagnosedBodyBytes);
        // What the call sent stays whole.
        EXPECT_THAT(diagnosis->exchange->requestBody, ::testing::StartsWith("tovra_trans_id=T1&"));
    }
}

TEST_F(WindowRunAllTest, TheObserverHearsOfAPressOfStartTestToo) {
    startObserved(chainCatalogue());
    press(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(observer.started, ElementsAre(1, 2));
    ASSERT_EQ(observer.records.size(), 2u);
    EXPECT_EQ(observer.records[1].verdict, Verdict::Passed);
}

TEST_F(WindowRunAllTest, RunChainsRunsTheGivenStartsAndNoScenarioTwice) {
    startObserved(chainCatalogue());
    form().RunChains({1, 0, 1, 2, 99});
    // 1 is the Complete on its own; the chain from 0 stops before it; the second 1 and 99 run nothing.
    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T2", "T1", "T3"));
    EXPECT_THAT(observer.started, ElementsAre(2, 1, 3));
}

TTovraScenarioList threePrepares() {
    TTovraScenarioList list;
    list.version = "1";
    list.items = {makeScenario(1, "0", "0"), makeScenario(2, "0", "0"), makeScenario(3, "0", "0")};
    return list;
}

TEST_F(WindowRunAllTest, AStopRequestEndsTheRunBeforeItsNextScenario) {
    WindowSettings stopping = settings();
    stopping.observer = &observer;
    stopping.stopRequested = [this] { return observer.records.size() >= 2; };
    start(threePrepares(), std::move(stopping));
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T1", "T2"));
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Выполнено", "Не пройден"));
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

// The exchange under way is abandoned at once; its scenario is neither judged nor reported as finished.
TEST_F(WindowRunAllTest, AStopDuringAnExchangeAbandonsItAndLeavesItsScenarioUnjudged) {
    Gate held;
    merchant.setAnswer([&held](const RecordedCall& call) {
        if (call.field("tovra_trans_id") == "T2") {
            held.wait(std::chrono::seconds(10));
        }
        return MerchantServer::echo(call);
    });
    WindowSettings stopping = settings();
    stopping.observer = &observer;
    stopping.stopRequested = [this] { return merchant.calls().size() >= 2; };
    const std::size_t before = start(threePrepares(), std::move(stopping));
    press(TfrmTOVRAAPI::Action::RunAll);
    held.open();

    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T1", "T2"));
    EXPECT_THAT(observer.started, ElementsAre(1, 2));
    ASSERT_EQ(observer.records.size(), 1u);
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Выполнено", "Не пройден", "Не пройден"));
    EXPECT_EQ(form().scenarioList().items[1].scenario_result, 0);
    const std::vector<std::string> texts = toolkit.logTexts(before);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Сверка параметров: ************"), 1);
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

// The request log is the record of what was sent: the activity log says once that it lost entries.
TEST_F(WindowRunAllTest, ARequestLogThatCannotBeWrittenIsSaidOnceInTheActivityLog) {
    WindowSettings unlogged = settings();
    unlogged.requester.logDirectory = dir.path() / "missing";
    start(chainCatalogue(), std::move(unlogged));
    press(TfrmTOVRAAPI::Action::RunAll);

    const std::string said = "Ошибка записи журнала запросов " + (dir.path() / "missing" / "20180420.log").string() +
                             ": No such file or directory";
    const std::vector<std::string> texts = toolkit.logTexts(0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), said), 1);
    // The run goes on: the log is lost, the verdicts are not.
    EXPECT_THAT(callsByScenario(merchant), ElementsAre("T1", "T2", "T3"));
}

} // namespace
} // namespace tovra::test

namespace tovra::test {
namespace {

TEST(WindowRunWithoutCreationTest, RunningBeforeCreationIsAnErrorInTheBoxAndLogsNothing) {
    for (const auto action : {TfrmTOVRAAPI::Action::GoTest, TfrmTOVRAAPI::Action::RunAll}) {
        FakeToolkit toolkit;
        WindowSettings windowSettings;
        windowSettings.clock = [] { return fixedNow(); };
        TfrmTOVRAAPI form(toolkit, windowSettings);
        toolkit.fillSettings("", "c", "s", "u", "k", "t");
        form.invoke(action);
        EXPECT_THAT(toolkit.errors, ElementsAre("The window has not been set up: its creation failed"));
        EXPECT_THAT(toolkit.log, IsEmpty());
    }
}

} // namespace
} // namespace tovra::test
