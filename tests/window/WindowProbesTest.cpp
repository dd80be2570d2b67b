// "Run the probes" in the window: each probe's rule against merchants that answer as a test tells them, what the
// probes send, and what they leave alone.
#include "tests/support/CaseName.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tovra::test {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using Verdict = ProbeResult::Verdict;

// 2018.04.20 14:03:07 UTC, the window's fixed clock, as the probes' ids carry it.
const std::string kRunStamp = "91524232987000";

std::string answer(int error, std::optional<int> prepareId = std::nullopt, std::optional<int> confirmId = std::nullopt,
                   const std::string& tovraTransId = "") {
    std::string body = "{\"tovra_trans_id\":\"" + tovraTransId + "\",\"error\":" + std::to_string(error) +
                       ",\"error_note\":\"note " + std::to_string(error) + "\"";
    if (prepareId) {
        body += ",\"merchant_prepare_id\":" + std::to_string(*prepareId);
    }
    if (confirmId) {
        body += ",\"merchant_confirm_id\":" + std::to_string(*confirmId);
    }
    return body + "}";
}

bool isPrepare(const RecordedCall& call) {
    return call.path == "/prepare";
}

// Prepare 1 and Complete 2 pay order A1 for 50001; Complete 4 repeats 2 and expects -107.
TTovraScenarioList repeatingCatalogue() {
    TTovraScenarioList list = chainCatalogue();
    list.items[1].req_tovra_trans_id = "T1";
    list.items[1].req_merchant_trans_id = "A1";
    list.items[1].req_amount = "50001";
    list.items[1].sc_goto = 4;
    TTovrAPIScenario repeat = makeScenario(4, "1", "-107");
    repeat.req_tovra_trans_id = "T1";
    repeat.req_merchant_trans_id = "A1";
    list.items.push_back(repeat);
    return list;
}

ProbeSettings only(ProbeKind kind) {
    ProbeSettings probes;
    probes.probes = {kind};
    probes.raceCount = 4;
    probes.deadline = 400ms;
    return probes;
}

class WindowProbes : public ServerWindowFixture {
protected:
    // Opens the window on the catalogue and runs the probes of the settings.
    const std::vector<ProbeResult>& runProbes(ProbeSettings probes, TTovraScenarioList list = repeatingCatalogue()) {
        WindowSettings windowSettings = settings();
        windowSettings.probes = std::move(probes);
        logStart = start(std::move(list), std::move(windowSettings));
        press(TfrmTOVRAAPI::Action::Probes);
        return form().probeResults();
    }

    const ProbeResult& runOne(ProbeSettings probes, TTovraScenarioList list = repeatingCatalogue()) {
        const std::vector<ProbeResult>& results = runProbes(std::move(probes), std::move(list));
        if (results.size() != 1) {
            throw std::runtime_error("expected one probe's result, got " + std::to_string(results.size()));
        }
        return results.front();
    }

    std::size_t logStart = 0;
};

// ---------------------------------------------------------------------------------------------------------------
// race
// ---------------------------------------------------------------------------------------------------------------

// How the merchant answers the race's Completes: the copy's number in order of arrival (from 0) gives the answer.
struct RaceCase {
    const char* name;
    std::string (*complete)(int copy);
    bool repeatInCatalogue;
    Verdict verdict;
    const char* reason;
};

void PrintTo(const RaceCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowProbesRace : public WindowProbes, public testing::WithParamInterface<RaceCase> {};

TEST_P(WindowProbesRace, JudgesTheCopiesAnswers) {
    const RaceCase& c = GetParam();
    std::atomic<int> completes{0};
    merchant.setAnswer([&](const RecordedCall& call) {
        return MerchantAnswer{200, isPrepare(call) ? answer(0, 17) : c.complete(completes++)};
    });

    const ProbeResult& result =
        runOne(only(ProbeKind::Race), c.repeatInCatalogue ? repeatingCatalogue() : chainCatalogue());

    EXPECT_EQ(result.verdict, c.verdict) << result.reason.english;
    EXPECT_THAT(result.reason.english, HasSubstr(c.reason));
    ASSERT_THAT(result.steps, SizeIs(5)); // the Prepare and the four copies
    EXPECT_EQ(result.steps[1].title.english, "Complete 1 / 4");
    for (std::size_t i = 1; i < result.steps.size(); ++i) {
        EXPECT_EQ(result.steps[i].call.body, result.steps[1].call.body) << "the copies are identical";
        EXPECT_TRUE(result.steps[i].exchange.timeline.sent.has_value());
    }
}

const RaceCase kRaces[] = {
    {"EachCopyFulfilled", [](int copy) { return answer(0, 17, 100 + copy); }, true, Verdict::Failed,
     "double fulfilment: 4 of the 4 Completes succeeded with 4 different merchant_confirm_id"},
    {"OneFulfilmentTheRestRepeatCode", [](int copy) { return copy == 0 ? answer(0, 17, 99) : answer(-107, 17, 99); },
     true, Verdict::Passed, "one merchant_confirm_id (99): 1 × error 0"},
    {"EverySuccessOneIdButTheRepeatMustBeRefused", [](int) { return answer(0, 17, 99); }, true, Verdict::Failed,
     "double fulfilment: 4 of the 4 Completes succeeded, where the catalogue expects a repeated Complete to be "
     "refused with -107"},
    {"EverySuccessOneIdAndNoRepeatInTheCatalogue", [](int) { return answer(0, 17, 99); }, false, Verdict::Passed,
     "one merchant_confirm_id (99): 4 × error 0"},
    {"TheRestRefusedOtherwise", [](int copy) { return copy == 0 ? answer(0, 17, 99) : answer(-1); }, true,
     Verdict::Failed, "3 of the 4 Completes answered other than the catalogue's repeat code -107"},
    {"NoSuccess", [](int) { return answer(-107); }, true, Verdict::Failed,
     "no Complete of the 4 succeeded: 4 × error -107"},
    {"ASuccessWithoutConfirmId", [](int copy) { return copy == 0 ? answer(0, 17) : answer(-107); }, true,
     Verdict::Failed, "a Complete succeeded without a merchant_confirm_id"},
};

INSTANTIATE_TEST_SUITE_P(Answers, WindowProbesRace, testing::ValuesIn(kRaces), CaseName());

// ---------------------------------------------------------------------------------------------------------------
// retry
// ---------------------------------------------------------------------------------------------------------------

struct RetryCase {
    const char* name;
    std::chrono::milliseconds firstDelay; // before the first Complete's answer
    std::string first;
    std::string second;
    Verdict verdict;
    const char* reason;
};

void PrintTo(const RetryCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowProbesRetry : public WindowProbes, public testing::WithParamInterface<RetryCase> {};

TEST_P(WindowProbesRetry, JudgesTheRetryByTheFirstAnswer) {
    const RetryCase& c = GetParam();
    std::atomic<int> completes{0};
    merchant.setAnswer([&](const RecordedCall& call) {
        if (isPrepare(call)) {
            return MerchantAnswer{200, answer(0, 17)};
        }
        if (completes++ == 0) {
            std::this_thread::sleep_for(c.firstDelay);
            return MerchantAnswer{200, c.first};
        }
        return MerchantAnswer{200, c.second};
    });

    const ProbeResult& result = runOne(only(ProbeKind::Retry));

    EXPECT_EQ(result.verdict, c.verdict) << result.reason.english;
    EXPECT_THAT(result.reason.english, HasSubstr(c.reason));
    EXPECT_EQ(completes.load(), result.steps.size() == 3 ? 2 : 1);
    if (result.steps.size() == 3) {
        EXPECT_EQ(result.steps[2].call.body, result.steps[1].call.body) << "a retry is the same call";
    }
}

const RetryCase kRetries[] = {
    {"SameConfirmId", 0ms, answer(0, 17, 99), answer(0, 17, 99), Verdict::Passed,
     "the retry answered the first merchant_confirm_id (99)"},
    {"RepeatCode", 0ms, answer(0, 17, 99), answer(-107, 17, 99), Verdict::Passed,
     "the retry was refused with the catalogue's repeat code: error -107"},
    {"FulfilledAgain", 0ms, answer(0, 17, 99), answer(0, 17, 100), Verdict::Failed,
     "double fulfilment: the retry was completed again (error 0 \"note 0\", merchant_confirm_id 100; the first had "
     "merchant_confirm_id 99)"},
    {"Inconsistent", 0ms, answer(0, 17, 99), answer(-106), Verdict::Failed,
     "an inconsistent answer to the retry: error -106 \"note -106\" (expected merchant_confirm_id 99 or -107)"},
    {"FirstAnsweredLateAndCompleted", 1500ms, answer(0, 17, 99), answer(-107, 17, 99), Verdict::Failed,
     "no answer to the Complete within 0.4 s: a payment system gives up there and counts the payment as failed, while "
     "the merchant went on and completed it (the retry answered error -107"},
    {"FirstRefused", 0ms, answer(-104), answer(-104), Verdict::Failed,
     "the merchant did not complete a correct Complete of the probe's own Prepare: error -104"},
};

INSTANTIATE_TEST_SUITE_P(Answers, WindowProbesRetry, testing::ValuesIn(kRetries), CaseName());

// ---------------------------------------------------------------------------------------------------------------
// order, tamper, malformed: calls the merchant must refuse
// ---------------------------------------------------------------------------------------------------------------

TEST_F(WindowProbes, AMerchantThatTakesEveryCallFailsOrderTamperAndMalformedAtTheirFirstCall) {
    ProbeSettings probes;
    probes.probes = {ProbeKind::Order, ProbeKind::Tamper, ProbeKind::Malformed};
    probes.deadline = 2s;
    merchant.setAnswer([](const RecordedCall& call) {
        return MerchantAnswer{200, isPrepare(call) ? answer(0, 17) : answer(0, 17, 99)};
    });

    const std::vector<ProbeResult>& results = runProbes(probes);

    ASSERT_THAT(results, SizeIs(3));
    EXPECT_EQ(results[0].verdict, Verdict::Failed);
    EXPECT_EQ(results[0].reason.english,
              "completed a payment with a merchant_prepare_id it never issued (999999999999999)");
    EXPECT_EQ(results[1].verdict, Verdict::Failed);
    EXPECT_EQ(results[1].reason.english, "accepted a Complete for 50001.01 after a Prepare for 50001");
    EXPECT_EQ(results[2].verdict, Verdict::Failed);
    EXPECT_EQ(results[2].reason.english, "the field amount missing: error 0: the merchant took it (and 4 more)");
}

TEST_F(WindowProbes, AMerchantThatRefusesWhatItShouldPassesOrderTamperAndMalformed) {
    ProbeSettings probes;
    probes.probes = {ProbeKind::Order, ProbeKind::Tamper, ProbeKind::Malformed};
    merchant.setAnswer([](const RecordedCall& call) {
        const bool once = std::count(call.fieldNames.begin(), call.fieldNames.end(), "tovra_trans_id") == 1;
        const bool wellFormedPrepare = isPrepare(call) && once && call.form.count("amount") != 0 &&
                                       call.field("merchant_trans_id") == "MA1" && call.field("action") == "0";
        const std::string echoed = call.form.count("tovra_trans_id") != 0 ? call.field("tovra_trans_id") : "";
        return MerchantAnswer{200,
                              wellFormedPrepare ? answer(0, 17) : answer(-100, std::nullopt, std::nullopt, echoed)};
    });

    const std::vector<ProbeResult>& results = runProbes(probes);

    ASSERT_THAT(results, SizeIs(3));
    for (const ProbeResult& result : results) {
        EXPECT_EQ(result.verdict, Verdict::Passed) << result.reason.english;
    }
    EXPECT_EQ(results[0].reason.english, "every Complete refused: error -100 \"note -100\"; error -100 \"note -100\"; "
                                         "error -100 \"note -100\"");
    // The failed payment's Complete carries the catalogue's default for a payment that failed.
    EXPECT_THAT(results[0].steps[2].call.logLines, Contains("error=-1"));
    EXPECT_THAT(results[0].steps[3].call.logLines, Contains("error=0"));
    EXPECT_EQ(results[1].steps[1].title.english, "Complete for 50001.01 after a Prepare for 50001");
    EXPECT_EQ(results[1].steps[2].title.english, "Complete for 50000.99 after a Prepare for 50001");
    // The field given twice is a remark, not a fault.
    ASSERT_THAT(results[2].advisories, SizeIs(1));
    EXPECT_THAT(results[2].advisories[0].english,
                HasSubstr("the merchant echoed the first copy and refused the call (error -100"));
}

struct MalformedCase {
    const char* name;
    int status;
    std::string body;
    std::chrono::milliseconds delay;
    const char* reason; // for the first malformed call, the field amount missing
};

void PrintTo(const MalformedCase& c, std::ostream* out) {
    *out << c.name;
}

class WindowProbesMalformed : public WindowProbes, public testing::WithParamInterface<MalformedCase> {};

TEST_P(WindowProbesMalformed, NeedsAJsonRefusalInTimeWithoutA5xx) {
    const MalformedCase& c = GetParam();
    merchant.setAnswer([&c](const RecordedCall&) {
        std::this_thread::sleep_for(c.delay);
        return MerchantAnswer{c.status, c.body};
    });

    const ProbeResult& result = runOne(only(ProbeKind::Malformed));

    if (c.reason == nullptr) {
        EXPECT_EQ(result.verdict, Verdict::Passed) << result.reason.english;
    } else {
        EXPECT_EQ(result.verdict, Verdict::Failed);
        EXPECT_EQ(result.reason.english, std::string("the field amount missing: ") + c.reason + " (and 4 more)");
    }
    ASSERT_THAT(result.steps, SizeIs(6));
    EXPECT_EQ(result.steps[1].call.body, "");
    EXPECT_THAT(result.steps[2].call.logLines, Contains("merchant_trans_id=" + std::string(64 * 1024, '7')));
    EXPECT_THAT(result.steps[3].call.logLines, Contains("merchant_trans_id=MA1\xC3\x28"));
    EXPECT_THAT(result.steps[4].call.logLines, Contains("action=abc"));
}

const MalformedCase kMalformed[] = {
    {"JsonRefusal", 200, answer(-100), 0ms, nullptr},
    {"BadRequestWithJson", 400, answer(-100), 0ms, nullptr},
    {"ServerError", 500, answer(-100), 0ms, "HTTP/1.1 500 Internal Server Error with error -100"},
    {"HtmlPage", 200, "<html>Fatal error</html>", 0ms,
     "an answer that is not a JSON object: \"<html>Fatal error</html>\""},
    {"NoErrorCode", 200, "{\"status\":\"bad\"}", 0ms, "a JSON answer without an error code"},
    {"Taken", 200, answer(0, 17), 0ms, "error 0: the merchant took it"},
    {"Hang", 200, answer(-100), 1000ms, "no answer within 0.4 s"},
};

INSTANTIATE_TEST_SUITE_P(Answers, WindowProbesMalformed, testing::ValuesIn(kMalformed), CaseName());

// ---------------------------------------------------------------------------------------------------------------
// Inputs: the order, the ids, a refused Prepare
// ---------------------------------------------------------------------------------------------------------------

TEST_F(WindowProbes, AProbeWhoseOwnPrepareIsRefusedIsNotApplicableWithTheRefusal) {
    merchant.setAnswer([](const RecordedCall& call) {
        return MerchantAnswer{200, isPrepare(call) ? answer(-104) : answer(0, 17, 99)};
    });
    ProbeSettings probes;
    probes.probes = {ProbeKind::Race, ProbeKind::Retry, ProbeKind::Order, ProbeKind::Tamper};

    const std::vector<ProbeResult>& results = runProbes(probes);

    ASSERT_THAT(results, SizeIs(4));
    for (const ProbeResult& result : results) {
        EXPECT_EQ(result.verdict, Verdict::NotApplicable);
        EXPECT_EQ(result.reason.english,
                  "the merchant refused the probe's own Prepare (MA1, 50001): error -104 \"note -104\"");
        EXPECT_THAT(result.steps, SizeIs(1));
    }
    EXPECT_THAT(
        toolkit.logTexts(logStart),
        Contains("Проба race неприменима: мерчант отклонил Prepare пробы (MA1, 50001): error -104 \"note -104\""));
}

TEST_F(WindowProbes, EachProbePaysWithItsOwnIdAndTheNextOrderGiven) {
    ProbeSettings probes;
    probes.probes = {ProbeKind::Race, ProbeKind::Retry, ProbeKind::Order, ProbeKind::Tamper, ProbeKind::Malformed};
    probes.raceCount = 2;
    probes.orders = {{"X-1", "100"}, {"Y-2", ""}};

    const std::vector<ProbeResult>& results = runProbes(probes);

    ASSERT_THAT(results, SizeIs(5));
    const std::vector<std::pair<std::string, std::string>> orders = {
        {"X-1", "100"}, {"Y-2", "50001"}, {"X-1", "100"}, {"Y-2", "50001"}, {"X-1", "100"}};
    std::set<std::string> ids;
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].tovraTransId, kRunStamp + std::to_string(i + 1));
        EXPECT_EQ(results[i].order.merchantTransId, orders[i].first);
        EXPECT_EQ(results[i].order.amount, orders[i].second);
        ids.insert(results[i].tovraTransId);
    }
    EXPECT_THAT(ids, SizeIs(5));
    // Every call a probe sent carried its own id and order; the catalogue's ids are in none.
    for (const RecordedCall& call : merchant.calls()) {
        const std::string id = call.form.count("tovra_trans_id") ? call.field("tovra_trans_id") : "";
        if (id.empty()) {
            continue; // the malformed probe's empty body
        }
        ASSERT_EQ(id.substr(0, kRunStamp.size()), kRunStamp) << id;
        const std::size_t probe = static_cast<std::size_t>(id.back() - '1');
        ASSERT_LT(probe, orders.size());
        const std::string order = call.form.count("merchant_trans_id") ? call.field("merchant_trans_id") : "";
        EXPECT_TRUE(order == orders[probe].first || order.rfind(orders[probe].first, 0) == 0 ||
                    order == std::string(64 * 1024, '7'))
            << order.substr(0, 20);
    }
}

TEST_F(WindowProbes, WithoutAPayingChainOrAnOrderGivenEveryPayingProbeIsNotApplicable) {
    TTovraScenarioList list = chainCatalogue();
    list.items[1].rep_error = "-1"; // the chain no longer pays
    ProbeSettings probes;
    probes.probes = {ProbeKind::Race, ProbeKind::Malformed};

    const std::vector<ProbeResult>& results = runProbes(probes, list);

    ASSERT_THAT(results, SizeIs(2));
    for (const ProbeResult& result : results) {
        EXPECT_EQ(result.verdict, Verdict::NotApplicable);
        EXPECT_THAT(result.reason.english, HasSubstr("no order to pay"));
    }
    EXPECT_THAT(merchant.calls(), IsEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// What the action leaves alone, and what it says
// ---------------------------------------------------------------------------------------------------------------

TEST_F(WindowProbes, ProbesLeaveTheCataloguesVerdictsTheBoxesAndTheListAlone) {
    WindowSettings windowSettings = settings();
    windowSettings.probes.raceCount = 3;
    start(repeatingCatalogue(), std::move(windowSettings));
    press(TfrmTOVRAAPI::Action::RunAll);
    std::vector<std::uint8_t> verdicts;
    for (const TTovrAPIScenario& scenario : form().scenarioList().items) {
        verdicts.push_back(scenario.scenario_result);
    }
    const std::vector<std::string> statuses = toolkit.statuses();
    const std::map<TextBox, std::string> boxes = toolkit.boxes;
    merchant.setAnswer([](const RecordedCall& call) {
        return MerchantAnswer{200, isPrepare(call) ? answer(0, 4242) : answer(0, 4242, 99)};
    });
    const std::size_t before = toolkit.log.size();

    press(TfrmTOVRAAPI::Action::Probes);

    std::vector<std::uint8_t> after;
    for (const TTovrAPIScenario& scenario : form().scenarioList().items) {
        after.push_back(scenario.scenario_result);
    }
    EXPECT_EQ(after, verdicts);
    EXPECT_EQ(toolkit.statuses(), statuses);
    EXPECT_EQ(toolkit.boxes, boxes) << "the prepare id box keeps the catalogue's";
    EXPECT_THAT(toolkit.errors, IsEmpty());
    ASSERT_THAT(toolkit.probeResults, SizeIs(1));
    EXPECT_THAT(toolkit.probeResults[0], SizeIs(6));
    const std::vector<std::string> log = toolkit.logTexts(before);
    EXPECT_EQ(log.front(), "Пробы: race, retry, order, tamper, malformed, latency");
    EXPECT_EQ(log[1], "Пробы создают дополнительные платежи: запускайте их только на тестовом сервере, не на рабочем");
    EXPECT_THAT(log, Contains("Проба race: 3 одновременных Complete одного платежа"));
    EXPECT_THAT(log, Contains(HasSubstr("Проба race НЕ ПРОЙДЕНА: двойное исполнение: прошли 3 из 3 Complete")));
    EXPECT_THAT(log, Contains(HasSubstr("Проба malformed, замечание: поле дважды")));
    EXPECT_EQ(log[log.size() - 2], "Пробы завершены: пройдено 2, не пройдено 4, неприменимо 0");
    EXPECT_EQ(log.back(), "********************");
}

TEST_F(WindowProbes, EmptySettingsBoxesStopTheProbesBeforeAnyCall) {
    toolkit.boxes[TextBox::SecretKey].clear();

    const std::vector<ProbeResult>& results = runProbes({});

    EXPECT_THAT(results, IsEmpty());
    EXPECT_THAT(toolkit.logTexts(logStart), ElementsAre("Укажите SECRET KEY"));
    EXPECT_THAT(merchant.calls(), IsEmpty());
    EXPECT_THAT(toolkit.probeResults, IsEmpty());
}

TEST_F(WindowProbes, LatencyGivesEachUrlsFiguresAndWarnsOfASlowOne) {
    WindowSettings windowSettings = settings();
    windowSettings.requester.exchangeTimeout = 1s;
    windowSettings.probes = only(ProbeKind::Latency);
    start(repeatingCatalogue(), std::move(windowSettings));
    merchant.setAnswer([](const RecordedCall& call) {
        if (!isPrepare(call)) {
            std::this_thread::sleep_for(600ms); // more than half the limit of 1 s, well within it
        }
        return MerchantServer::echo(call);
    });
    press(TfrmTOVRAAPI::Action::RunAll);

    press(TfrmTOVRAAPI::Action::Probes);

    ASSERT_THAT(form().probeResults(), SizeIs(1));
    const ProbeResult& result = form().probeResults()[0];
    EXPECT_EQ(result.verdict, Verdict::Passed);
    ASSERT_THAT(result.latency, SizeIs(2));
    EXPECT_EQ(result.latency[0].url, merchant.prepareUrl());
    EXPECT_EQ(result.latency[0].answers, 2u);
    EXPECT_FALSE(result.latency[0].slow);
    EXPECT_EQ(result.latency[1].url, merchant.completeUrl());
    EXPECT_EQ(result.latency[1].answers, 2u);
    EXPECT_GE(result.latency[1].maxMs, 600.0);
    EXPECT_TRUE(result.latency[1].slow);
    ASSERT_THAT(result.advisories, SizeIs(1));
    EXPECT_THAT(result.advisories[0].english, HasSubstr("more than half the client's time limit of 1 s"));
}

TEST_F(WindowProbes, LatencyWithNothingAnsweredIsNotApplicable) {
    const ProbeResult& result = runOne(only(ProbeKind::Latency));

    EXPECT_EQ(result.verdict, Verdict::NotApplicable);
    EXPECT_THAT(result.latency, SizeIs(2));
}

} // namespace
} // namespace tovra::test
