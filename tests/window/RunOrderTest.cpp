// Where "run every scenario" starts its chains: the heads in catalogue order, then what no head reaches.
#include "window/RunOrder.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace tovra::test {
namespace {

struct OrderCase {
    const char* name;
    std::vector<std::pair<int, int>> links; // scenario id and successor, in catalogue order
    std::vector<std::size_t> starts;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class RunOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunOrderTest, StartsEveryChainAtItsHeadAndCyclesLast) {
    TTovraScenarioList list;
    for (const auto& [id, successor] : GetParam().links) {
        TTovrAPIScenario scenario;
        scenario.scenario_id = id;
        scenario.sc_goto = successor;
        list.items.push_back(scenario);
    }
    EXPECT_EQ(runEveryScenarioStarts(list), GetParam().starts);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogues, RunOrderTest,
    ::testing::Values(OrderCase{"Empty", {}, {}}, OrderCase{"NoLinks", {{1, 0}, {2, 0}, {3, 0}}, {0, 1, 2}},
                      OrderCase{"AChain", {{1, 2}, {2, 3}, {3, 0}}, {0}},
                      OrderCase{"FollowerBeforeItsHead", {{2, 0}, {1, 2}}, {1}},
                      OrderCase{"TwoHeadsIntoOneFollower", {{1, 3}, {2, 3}, {3, 0}}, {0, 1}},
                      OrderCase{"ACycleAfterTheHeads", {{1, 2}, {2, 1}, {3, 0}}, {2, 0, 1}},
                      OrderCase{"ALinkToItselfIsAHead", {{1, 1}, {2, 0}}, {0, 1}},
                      OrderCase{"AHeadLeadingIntoACycle", {{1, 2}, {2, 3}, {3, 2}}, {0}},
                      OrderCase{"ALinkToAMissingId", {{1, 9}, {2, 0}}, {0, 1}},
                      // A link names the first scenario with the id: the second one is nobody's follower.
                      OrderCase{"ADuplicateIdIsAHead", {{1, 2}, {2, 0}, {2, 0}}, {0, 2}}),
    CaseName());

} // namespace
} // namespace tovra::test
