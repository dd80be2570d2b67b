// The diagnosis of each run, made where the window judges: comparisons, exchange, request, signature; the row
// verdicts and the diagnosis dialog the window hands the toolkit; the run's count and gathered errors.
#include "window/DiagnosisText.h"

#include "tests/support/RawHttpServer.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Rule = Comparison::Rule;

TTovraScenarioList single(const TTovrAPIScenario& scenario) {
    TTovraScenarioList list;
    list.version = "1";
    list.items = {scenario};
    return list;
}

// A catalogue whose second scenario, signed with a changed key, tells the code for a wrong signature (-103).
TTovraScenarioList withWrongKeyScenario(TTovrAPIScenario first) {
    TTovraScenarioList list = single(first);
    TTovrAPIScenario wrongKey = makeScenario(9, "0", "-103");
    wrongKey.req_secret_key = "X";
    list.items.push_back(wrongKey);
    return list;
}

using WindowDiagnosisTest = ServerWindowFixture;

TEST_F(WindowDiagnosisTest, APassingPrepareIsLaidOpen) {
    start(single(makeScenario(1, "0", "0")));
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis* diagnosis = form().lastDiagnosis(0);
    ASSERT_NE(diagnosis, nullptr);
    EXPECT_EQ(diagnosis->verdict, Diagnosis::Verdict::Passed);
    EXPECT_EQ(diagnosis->title, "1 Сценарий 1");
    EXPECT_EQ(diagnosis->action, "Prepare");
    EXPECT_EQ(diagnosis->comparisons,
              (std::vector<Comparison>{{"error", Rule::Equal, "0", "0", true},
                                       {"tovra_trans_id", Rule::EqualToSent, "T1", "T1", true},
                                       {"merchant_trans_id", Rule::EqualToSent, "MA1", "MA1", true},
                                       {"merchant_prepare_id", Rule::NotEmpty, "", "17", true}}));
    ASSERT_EQ(diagnosis->request.size(), 11u);
    EXPECT_EQ(diagnosis->request[0], (NamedValue{"tovra_trans_id", "T1"}));
    EXPECT_EQ(diagnosis->request[8], (NamedValue{"sign_time", fixedSignTime}));
    ASSERT_TRUE(diagnosis->signature);
    EXPECT_EQ(diagnosis->signature->maskedText(), "T177<secret key: 6 characters>MA150001"
                                                  "0" +
                                                      fixedSignTime);
    EXPECT_EQ(diagnosis->signature->digest, merchant.calls().at(0).field("sign_string"));
    ASSERT_TRUE(diagnosis->exchange);
    EXPECT_EQ(diagnosis->exchange->url, merchant.prepareUrl());
    EXPECT_EQ(diagnosis->exchange->status, 200);
    EXPECT_FALSE(diagnosis->signatureRefused);
    EXPECT_EQ(diagnosisReason(*diagnosis), "passed");
    EXPECT_EQ(form().rowVerdict(0), RowVerdict::Passed);
    EXPECT_EQ(toolkit.verdicts.at(0), (FakeToolkit::Verdict{RowVerdict::Passed, ""}));
}

TEST_F(WindowDiagnosisTest, AWrongSignatureCodeFromARightlySignedCallIsARefusedSignature) {
    start(withWrongKeyScenario(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) {
        return MerchantAnswer{200, R"({"error":-103,"error_note":"Signature check failed"})"};
    });
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis* diagnosis = form().lastDiagnosis(0);
    ASSERT_NE(diagnosis, nullptr);
    EXPECT_EQ(diagnosis->verdict, Diagnosis::Verdict::Failed);
    EXPECT_TRUE(diagnosis->signatureRefused);
    EXPECT_EQ(diagnosisReason(*diagnosis),
              "error: expected 0, got -103 \"Signature check failed\" (the merchant refused the signature)");
    EXPECT_EQ(diagnosisReason(*diagnosis, Language::Russian),
              "error: ожидалось 0, получено -103 \"Signature check failed\" (мерчант отклонил подпись)");
    EXPECT_EQ(toolkit.verdicts.at(0).verdict, RowVerdict::Failed);
    EXPECT_EQ(toolkit.verdicts.at(0).reason, diagnosisReason(*diagnosis, Language::Russian));
    const std::string text = diagnosisText(*diagnosis);
    EXPECT_THAT(text, HasSubstr(signatureRefusedHint(Language::English)));
    // A day's request log holds many calls, and the doctor takes the last unless told which one this was.
    for (const Language language : {Language::English, Language::Russian}) {
        EXPECT_THAT(signatureRefusedHint(language), HasSubstr("--tovra-trans-id ID --action N"));
    }
    EXPECT_THAT(text, HasSubstr("error: expected 0, got -103 \"Signature check failed\"  MISMATCH\n"));
    EXPECT_THAT(text, HasSubstr("  3. secret_key <secret key: 6 characters>\n"));
    EXPECT_THAT(text, HasSubstr("curl -q --noproxy '*' --globoff --http1.0 --user-agent "));
    EXPECT_THAT(text, HasSubstr("A merchant that checks sign_time may refuse a repeated call as too old."));
}

// The same code is no refusal of the signature where it is what the scenario expects, nor where the scenario
// signs with a changed key itself, nor in a catalogue without a scenario that tells the code.
TEST_F(WindowDiagnosisTest, TheCodeIsNoRefusalWhereItIsExpectedOrTheKeyWasChanged) {
    TTovrAPIScenario changedKey = makeScenario(1, "0", "0");
    changedKey.req_secret_key = "Y";
    start(withWrongKeyScenario(changedKey));
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{200, R"({"error":-103})"}; });
    press(TfrmTOVRAAPI::Action::GoTest);
    toolkit.chooser = 1;
    press(TfrmTOVRAAPI::Action::GoTest);

    ASSERT_NE(form().lastDiagnosis(0), nullptr);
    EXPECT_FALSE(form().lastDiagnosis(0)->signatureRefused);
    EXPECT_EQ(diagnosisReason(*form().lastDiagnosis(0)), "error: expected 0, got -103");
    ASSERT_NE(form().lastDiagnosis(1), nullptr);
    EXPECT_EQ(form().lastDiagnosis(1)->verdict, Diagnosis::Verdict::Passed);
    EXPECT_FALSE(form().lastDiagnosis(1)->signatureRefused);
}

TEST_F(WindowDiagnosisTest, EachMismatchIsInTheReasonWithItsRule) {
    start(single(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) {
        return MerchantAnswer{200, R"({"error":0,"tovra_trans_id":"T9","merchant_trans_id":"MA1\nX"})"};
    });
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis& diagnosis = *form().lastDiagnosis(0);
    EXPECT_EQ(diagnosisReason(diagnosis), "tovra_trans_id: expected T1 (the value sent), got T9; merchant_trans_id: "
                                          "expected MA1 (the value sent), got \"MA1\\nX\"; merchant_prepare_id: "
                                          "expected a value, got nothing");
    EXPECT_EQ(diagnosisReason(diagnosis, Language::Russian),
              "tovra_trans_id: ожидалось T1 (отправленное значение), получено T9; merchant_trans_id: ожидалось MA1 "
              "(отправленное значение), получено \"MA1\\nX\"; merchant_prepare_id: ожидалось непустое значение, "
              "получено ничего");
}

TEST_F(WindowDiagnosisTest, AFailedExchangeIsTheReasonNotTheEmptyValues) {
    start(single(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{404, "<html>no such page</html>"}; });
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis& diagnosis = *form().lastDiagnosis(0);
    EXPECT_EQ(diagnosis.verdict, Diagnosis::Verdict::Failed);
    EXPECT_EQ(diagnosisReason(diagnosis), "bad answer: HTTP status 404 \"Not Found\"");
    EXPECT_EQ(diagnosisReason(diagnosis, Language::Russian), "неверный ответ: HTTP-статус 404 \"Not Found\"");
    // The comparisons are still there, with what the empty answer gave.
    ASSERT_FALSE(diagnosis.comparisons.empty());
    EXPECT_EQ(diagnosis.comparisons[0], (Comparison{"error", Rule::Equal, "0", "", false}));
}

// A merchant's page of megabytes is not kept whole by every row: the diagnosis keeps its start, which is what its
// reason quotes.
TEST_F(WindowDiagnosisTest, AnAnswersBodyIsKeptOnlyInItsFirstBytes) {
    start(single(makeScenario(1, "0", "0")));
    const std::string page = "<html>" + std::string(100'000, 'x') + "</html>";
    merchant.setAnswer([&page](const RecordedCall&) { return MerchantAnswer{200, page}; });
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis& diagnosis = *form().lastDiagnosis(0);
    ASSERT_TRUE(diagnosis.exchange);
    EXPECT_EQ(diagnosis.exchange->responseBody, page.substr(0, kDiagnosedBodyBytes));
    EXPECT_THAT(diagnosisReason(diagnosis), ::testing::StartsWith("bad answer: not JSON: it begins \"<html>xxx"));
}

// The few lines a console prints after a failed scenario: the reason first, then the exchange, the signed text
// and the command that repeats the call, each indented.
TEST_F(WindowDiagnosisTest, TheSummaryGivesReasonExchangeSignedTextAndCurlInAFewLines) {
    start(withWrongKeyScenario(makeScenario(1, "0", "0")));
    merchant.setAnswer([](const RecordedCall&) {
        return MerchantAnswer{200, R"({"error":"-103","error_note":"Signature check failed"})"};
    });
    press(TfrmTOVRAAPI::Action::GoTest);

    const std::string summary = diagnosisSummary(*form().lastDiagnosis(0), "  ");
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = summary.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(summary.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 6u) << summary;
    EXPECT_EQ(lines[0], "  Reason: error: expected 0, got -103 \"Signature check failed\" (the merchant refused the "
                        "signature)");
    EXPECT_EQ(lines[1], "  " + signatureRefusedHint(Language::English));
    EXPECT_THAT(lines[2], ::testing::StartsWith("  Sent: POST \"" + merchant.prepareUrl() +
                                                "\" HTTP/1.0; answer \"HTTP/1.1 200 OK\" in "));
    EXPECT_THAT(lines[3], HasSubstr("<secret key: 6 characters>"));
    EXPECT_THAT(lines[3], HasSubstr(" -> sign_string " + merchant.calls().at(0).field("sign_string")));
    EXPECT_THAT(lines[4], ::testing::StartsWith("  Repeat: curl "));
    EXPECT_EQ(lines[5], "  A merchant that checks sign_time may refuse a repeated call as too old.");
}

TEST_F(WindowDiagnosisTest, AMerchantThatRefusesConnectionsIsNamed) {
    std::string url;
    {
        RawHttpServer gone("");
        url = gone.url("/prepare");
    }
    start(single(makeScenario(1, "0", "0")));
    toolkit.boxes[TextBox::PrepareURL] = url;
    press(TfrmTOVRAAPI::Action::GoTest);

    const Diagnosis& diagnosis = *form().lastDiagnosis(0);
    const std::string peer = url.substr(7, url.find("/prepare") - 7);
    EXPECT_EQ(diagnosisReason(diagnosis), "no answer: connection refused (" + peer + ")");
    EXPECT_EQ(diagnosisReason(diagnosis, Language::Russian), "нет ответа: соединение отклонено (" + peer + ")");
    EXPECT_THAT(diagnosisText(diagnosis), HasSubstr("no answer: connection refused (" + peer + "), "));
}

TEST_F(WindowDiagnosisTest, AnErrorThatEndsTheRunIsDiagnosedToo) {
    TTovrAPIScenario badAction = makeScenario(1, "0", "0");
    badAction.req_action = "1a";
    TTovrAPIScenario badTemplate = makeScenario(2, "1", "0");
    badTemplate.req_merchant_prepare_id = "%d";
    TTovraScenarioList list = single(badAction);
    list.items.push_back(badTemplate);
    start(list);
    press(TfrmTOVRAAPI::Action::GoTest);
    toolkit.chooser = 1;
    press(TfrmTOVRAAPI::Action::GoTest);

    // The action is read when the call is sent: the call was built and signed, nothing went out.
    const Diagnosis& action = *form().lastDiagnosis(0);
    EXPECT_EQ(action.verdict, Diagnosis::Verdict::Error);
    EXPECT_EQ(diagnosisReason(action), "run ended by an error: '1a' is not a valid integer value");
    EXPECT_EQ(action.request.size(), 11u);
    EXPECT_TRUE(action.signature);
    EXPECT_FALSE(action.exchange);
    EXPECT_THAT(diagnosisText(action), HasSubstr("Exchange:\n  nothing was sent\n"));
    // The template fails before the call is built.
    const Diagnosis& format = *form().lastDiagnosis(1);
    EXPECT_EQ(format.verdict, Diagnosis::Verdict::Error);
    EXPECT_THAT(format.request, IsEmpty());
    EXPECT_FALSE(format.signature);
    EXPECT_THAT(toolkit.rowVerdicts(), ElementsAre(RowVerdict::Error, RowVerdict::Error));
    // A single press keeps the general error box.
    EXPECT_EQ(toolkit.errors.size(), 2u);
}

TEST_F(WindowDiagnosisTest, TheDialogShowsTheRowsLastDiagnosisInRussian) {
    start(chainCatalogue());
    form().ShowDiagnosis(2); // not run yet
    press(TfrmTOVRAAPI::Action::GoTest);
    form().ShowDiagnosis(1);
    form().ShowDiagnosis(7); // no such row

    ASSERT_EQ(toolkit.diagnoses.size(), 2u);
    EXPECT_EQ(toolkit.diagnoses[0].caption, "Диагностика: сценарий 3");
    EXPECT_EQ(toolkit.diagnoses[0].text, "Сценарий 3 Сценарий 3: не запускался\n");
    EXPECT_EQ(toolkit.diagnoses[1].caption, "Диагностика: сценарий 2");
    EXPECT_EQ(toolkit.diagnoses[1].text, diagnosisText(*form().lastDiagnosis(1), Language::Russian));
    EXPECT_THAT(toolkit.diagnoses[1].text, HasSubstr("Сценарий 2 Сценарий 2 (Complete): пройден\n"));
    EXPECT_THAT(toolkit.diagnoses[1].text, HasSubstr("Повторить запрос из командной строки:\n  curl "));
}

TEST_F(WindowDiagnosisTest, LinksAfterABrokenLinkAreNotReached) {
    TTovraScenarioList list = chainCatalogue(); // 1 leads to 2; 3 on its own
    list.items[0].sc_goto = 2;
    list.items[1].sc_goto = 3; // 1 → 2 → 3
    start(list);
    merchant.setAnswer([](const RecordedCall&) { return MerchantAnswer{200, R"({"error":-1})"}; });
    press(TfrmTOVRAAPI::Action::GoTest);

    EXPECT_THAT(toolkit.rowVerdicts(), ElementsAre(RowVerdict::Failed, RowVerdict::NotReached, RowVerdict::NotReached));
    EXPECT_EQ(toolkit.verdicts.at(1).reason, "не выполнялся: цепочка прервалась на сценарии 1");
    // Its status text is as ever: only the verdict beside it tells it apart from a failure.
    EXPECT_THAT(toolkit.statuses(), ElementsAre("Не пройден", "Не пройден", "Не пройден"));
    form().ShowDiagnosis(1);
    EXPECT_EQ(toolkit.diagnoses.at(0).text, "Сценарий 2 Сценарий 2: не выполнялся: цепочка прервалась на сценарии 1\n");
}

class NotReachedObserver : public ScenarioObserver {
public:
    void scenarioStarting(std::size_t, const TTovraScenarioList&) override {}
    void scenarioFinished(ScenarioRecord&& record) override {
        ASSERT_NE(record.diagnosis, nullptr);
        diagnoses.push_back(*record.diagnosis);
    }
    void scenarioNotReached(std::size_t position, std::size_t brokenAt) override {
        notReached.emplace_back(position, brokenAt);
    }
    std::vector<Diagnosis> diagnoses;
    std::vector<std::pair<std::size_t, std::size_t>> notReached;
};

TEST_F(WindowDiagnosisTest, RunAllCountsItsVerdictsGathersItsErrorsAndTellsTheObserver) {
    TTovraScenarioList list = chainCatalogue(); // 1 → 2; 3 expects -71, which the echo does not give
    list.items.push_back(makeScenario(4, "0", "0"));
    list.items[3].req_action = "x";
    list.items.push_back(makeScenario(5, "0", "0", 6));
    list.items.push_back(makeScenario(6, "1", "0"));
    list.items[4].req_action = "y"; // its follower 6 is not reached
    NotReachedObserver observer;
    WindowSettings observed = settings();
    observed.observer = &observer;
    const std::size_t before = start(list, observed);
    press(TfrmTOVRAAPI::Action::RunAll);

    EXPECT_EQ(toolkit.logTexts(before).back(), "Итог: выполнено 2, не пройдено 1, с ошибкой 2, не запускалось 1");
    // One box at the end, with each error after its scenario.
    EXPECT_THAT(toolkit.errors, ElementsAre("Сценарий 4 (Сценарий 4): 'x' is not a valid integer value\n"
                                            "Сценарий 5 (Сценарий 5): 'y' is not a valid integer value"));
    EXPECT_THAT(toolkit.rowVerdicts(), ElementsAre(RowVerdict::Passed, RowVerdict::Passed, RowVerdict::Failed,
                                                   RowVerdict::Error, RowVerdict::Error, RowVerdict::NotReached));
    EXPECT_THAT(observer.notReached, ElementsAre(std::pair<std::size_t, std::size_t>{5, 4}));
    ASSERT_EQ(observer.diagnoses.size(), 5u);
    EXPECT_EQ(diagnosisReason(observer.diagnoses[2]), "error: expected -71, got 0 \"Success\"");
    EXPECT_EQ(observer.diagnoses[3].verdict, Diagnosis::Verdict::Error);
}

class RecordObserver : public ScenarioObserver {
public:
    void scenarioStarting(std::size_t, const TTovraScenarioList&) override {}
    void scenarioFinished(ScenarioRecord&& record) override { records.push_back(std::move(record)); }
    std::vector<ScenarioRecord> records;
};

// The observer is given each run's diagnosis; the row that shows it in the dialog holds the same one, not a copy,
// and a front end that keeps none in its rows (the console) still gives it to the observer.
TEST_F(WindowDiagnosisTest, TheRowSharesTheRecordsDiagnosisOrKeepsNone) {
    RecordObserver observers[2]; // outlive the windows that tell them
    for (const bool keep : {true, false}) {
        RecordObserver& observer = observers[keep ? 0 : 1];
        WindowSettings observed = settings();
        observed.observer = &observer;
        observed.keepDiagnoses = keep;
        start(single(makeScenario(1, "0", "0")), observed);
        press(TfrmTOVRAAPI::Action::GoTest);

        ASSERT_EQ(observer.records.size(), 1u) << keep;
        ASSERT_NE(observer.records[0].diagnosis, nullptr) << keep;
        EXPECT_EQ(observer.records[0].diagnosis->verdict, Diagnosis::Verdict::Passed) << keep;
        EXPECT_EQ(form().lastDiagnosis(0), keep ? observer.records[0].diagnosis.get() : nullptr) << keep;
    }
}

class FailuresOnlyObserver : public RecordObserver {
public:
    bool keepsPassedDiagnoses() const override { return false; }
};

// An observer that keeps no passed scenario's diagnosis gets none for one, while the row that shows it still has
// it whole; a scenario that did not pass comes with its call, signature and exchange as ever.
TEST_F(WindowDiagnosisTest, AnObserverMayKeepOnlyTheDiagnosesOfScenariosThatDidNotPass) {
    FailuresOnlyObserver observer;
    WindowSettings observed = settings();
    observed.observer = &observer;
    TTovraScenarioList list;
    list.version = "two";
    list.items = {makeScenario(1, "0", "0"), makeScenario(2, "0", "-71")};
    start(list, observed);
    press(TfrmTOVRAAPI::Action::RunAll);

    ASSERT_EQ(observer.records.size(), 2u);
    EXPECT_EQ(observer.records[0].verdict, ScenarioRecord::Verdict::Passed);
    EXPECT_EQ(observer.records[0].diagnosis, nullptr);
    const Diagnosis* row = form().lastDiagnosis(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->verdict, Diagnosis::Verdict::Passed);
    EXPECT_FALSE(row->request.empty());
    EXPECT_TRUE(row->exchange);

    ASSERT_NE(observer.records[1].diagnosis, nullptr);
    const Diagnosis& failed = *observer.records[1].diagnosis;
    EXPECT_EQ(failed.verdict, Diagnosis::Verdict::Failed);
    EXPECT_FALSE(failed.request.empty());
    EXPECT_TRUE(failed.signature);
    ASSERT_TRUE(failed.exchange);
    EXPECT_THAT(failed.exchange->statusLine, ::testing::HasSubstr("200"));
    EXPECT_EQ(diagnosisReason(failed), "error: expected -71, got 0 \"Success\"");
}

// The secret key signs every call and is in no diagnosis, in either language, nor in the curl command.
TEST_F(WindowDiagnosisTest, NoDiagnosisHoldsTheSecretKey) {
    const std::string secret = "Zq7-secret-Kx9";
    TTovraScenarioList list = withWrongKeyScenario(makeScenario(1, "0", "0"));
    start(list);
    toolkit.boxes[TextBox::SecretKey] = secret;
    merchant.setSecretKey(secret);
    press(TfrmTOVRAAPI::Action::RunAll);

    for (std::size_t i = 0; i < list.items.size(); ++i) {
        ASSERT_NE(form().lastDiagnosis(i), nullptr);
        for (const Language language : {Language::English, Language::Russian}) {
            const std::string text = diagnosisText(*form().lastDiagnosis(i), language) +
                                     diagnosisSummary(*form().lastDiagnosis(i), "", language);
            EXPECT_THAT(text, Not(HasSubstr(secret)));
            EXPECT_THAT(text, Not(HasSubstr("secret-K")));
            EXPECT_THAT(text,
                        HasSubstr("<secret key: " + std::to_string(secret.size() + (i == 1 ? 1 : 0)) + " characters>"));
        }
    }
}

} // namespace
} // namespace tovra::test
