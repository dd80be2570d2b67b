// The probes' rules that need no merchant: their names, the inputs they take from a catalogue, their ids, amounts
// and percentiles.
#include "window/Probes.h"

#include "tests/support/CaseName.h"
#include "tests/support/WindowServers.h"

#include <gmock/gmock.h>

#include <set>

namespace tovra::test {
namespace {

using namespace std::chrono_literals;

TEST(ProbeNames, EveryProbeIsFoundByItsOwnNameOnly) {
    std::set<std::string_view> names;
    for (const ProbeKind kind : everyProbe()) {
        names.insert(probeName(kind));
        EXPECT_EQ(probeNamed(probeName(kind)), kind);
    }
    EXPECT_EQ(names, (std::set<std::string_view>{"race", "retry", "order", "tamper", "malformed", "latency"}));
    EXPECT_EQ(probeNamed("Race"), std::nullopt);
    EXPECT_EQ(probeNamed(""), std::nullopt);
    EXPECT_EQ(probeNamed("races"), std::nullopt);
}

TEST(ProbeTransactionId, IsNineTheRunsStartAndTheProbesNumberInFifteenDigits) {
    const auto start = std::chrono::system_clock::from_time_t(1524232987) + 42ms;

    EXPECT_EQ(probeTransactionId(start, ProbeKind::Race), "915242329870421");
    EXPECT_EQ(probeTransactionId(start, ProbeKind::Malformed), "915242329870425");
    // Another run a millisecond later has other ids.
    EXPECT_EQ(probeTransactionId(start + 1ms, ProbeKind::Race), "915242329870431");
    // The epoch itself still gives fifteen digits.
    EXPECT_EQ(probeTransactionId(std::chrono::system_clock::from_time_t(0), ProbeKind::Retry), "900000000000002");
}

struct AmountCase {
    const char* name;
    const char* amount;
    int by;
    std::optional<std::string> shifted;
};

void PrintTo(const AmountCase& c, std::ostream* out) {
    *out << c.name;
}

class ShiftedAmount : public testing::TestWithParam<AmountCase> {};

TEST_P(ShiftedAmount, MovesByMinorUnitsAndWritesTwoDecimals) {
    EXPECT_EQ(shiftedAmount(GetParam().amount, GetParam().by), GetParam().shifted);
}

const AmountCase kAmounts[] = {
    {"WholeUp", "15000", 1, "15000.01"},
    {"WholeDown", "15000", -1, "14999.99"},
    {"TwoDecimalsUp", "27500.50", 1, "27500.51"},
    {"OneDecimalDown", "12.5", -1, "12.49"},
    {"ZeroDown", "0.00", -1, std::nullopt},
    {"ZeroUp", "0", 1, "0.01"},
    {"ThreeDecimals", "1.005", 1, std::nullopt},
    {"Comma", "1,00", 1, std::nullopt},
    {"Sign", "-5", 1, std::nullopt},
    {"Exponent", "1e3", 1, std::nullopt},
    {"PointAlone", "15.", 1, std::nullopt},
    {"Empty", "", 1, std::nullopt},
    {"TooLong", "1234567890123456", 1, std::nullopt},
    {"LargestDown", "999999999999999.99", -1, "999999999999999.98"},
    {"NoRoomAboveTheLargest", "999999999999999.99", 1, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Amounts, ShiftedAmount, testing::ValuesIn(kAmounts), CaseName());

TEST(NearestRank, TakesTheValueAtTheRankThePercentileNames) {
    const std::vector<double> twenty = [] {
        std::vector<double> values;
        for (int i = 20; i >= 1; --i) {
            values.push_back(i);
        }
        return values;
    }();
    EXPECT_EQ(nearestRank(twenty, 50), 10);
    EXPECT_EQ(nearestRank(twenty, 95), 19);
    EXPECT_EQ(nearestRank(twenty, 100), 20);
    EXPECT_EQ(nearestRank({7}, 95), 7);
    EXPECT_EQ(nearestRank({3, 1}, 50), 1);
    EXPECT_EQ(nearestRank({}, 50), 0);
}

// ---------------------------------------------------------------------------------------------------------------
// What the probes take from a catalogue
// ---------------------------------------------------------------------------------------------------------------

// Prepare 1 and Complete 2 pay one order; Complete 3 repeats 2 and expects -107; 4 reports a failed payment.
TTovraScenarioList repeatingCatalogue() {
    TTovraScenarioList list = chainCatalogue();
    list.items[1].req_tovra_trans_id = "T1";
    list.items[1].req_merchant_trans_id = "A1";
    list.items[1].sc_goto = 4;
    TTovrAPIScenario repeat = makeScenario(4, "1", "-107");
    repeat.req_tovra_trans_id = "T1";
    repeat.req_merchant_trans_id = "A1";
    TTovrAPIScenario failed = makeScenario(5, "1", "-108");
    failed.req_error = "-9";
    failed.req_error_note = "Нет денег";
    list.items.push_back(repeat);
    list.items.push_back(failed);
    return list;
}

TEST(ProbeInputs, TheFirstChainThatPaysGivesTheOrder) {
    const TTovraScenarioList list = repeatingCatalogue();

    const std::optional<PayingChain> chain = firstPayingChain(list);

    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->prepare, 0u);
    EXPECT_EQ(chain->complete, 1u);
    EXPECT_EQ(repeatedCompleteCode(list), "-107");
    EXPECT_EQ(failedPaymentError(list), (std::pair<std::string, std::string>{"-9", "Нет денег"}));
}

TEST(ProbeInputs, AChainThatDoesNotPayOrARepeatOfAnotherPaymentCountsForNothing) {
    TTovraScenarioList list = repeatingCatalogue();
    list.items[3].req_tovra_trans_id = "T9"; // the "repeat" is another payment's
    list.items[1].rep_error = "-1";          // the Complete does not pay

    EXPECT_EQ(firstPayingChain(list), std::nullopt);
    EXPECT_EQ(repeatedCompleteCode(list), std::nullopt);
    EXPECT_EQ(failedPaymentError(chainCatalogue()), (std::pair<std::string, std::string>{"-1", ""}));
}

TEST(ProbeInputs, ALaterChainPaysWhenTheFirstLeadsNowhere) {
    TTovraScenarioList list = chainCatalogue();
    list.items[0].sc_goto = 99; // no such scenario
    list.items.push_back(makeScenario(6, "0", "0", 2));

    const std::optional<PayingChain> chain = firstPayingChain(list);

    ASSERT_TRUE(chain.has_value());
    EXPECT_EQ(chain->prepare, 3u);
    EXPECT_EQ(chain->complete, 1u);
}

} // namespace
} // namespace tovra::test
