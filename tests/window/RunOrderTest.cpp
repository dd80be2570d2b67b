// Where "run every scenario" starts its chains (the heads in catalogue order, then what no head reaches), and
// where a link leads.
#include "window/RunOrder.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

#include <optional>
#include <stdexcept>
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

// A catalogue of scenario ids and their successors, in catalogue order.
TTovraScenarioList catalogue(const std::vector<std::pair<int, int>>& links) {
    TTovraScenarioList list;
    for (const auto& [id, successor] : links) {
        TTovrAPIScenario scenario;
        scenario.scenario_id = id;
        scenario.sc_goto = successor;
        list.items.push_back(scenario);
    }
    return list;
}

class RunOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RunOrderTest, StartsEveryChainAtItsHeadAndCyclesLast) {
    const TTovraScenarioList list = catalogue(GetParam().links);
    EXPECT_EQ(runEveryScenarioStarts(list), GetParam().starts);
    // The window's way: the index it made when the catalogue came.
    const ScenarioIndex index(list);
    EXPECT_EQ(runEveryScenarioStarts(list, index), GetParam().starts);
    // Running every scenario reaches every scenario: what the runner's progress counts up to.
    EXPECT_EQ(scenariosReached(list, index, GetParam().starts), list.items.size());
}

struct ReachCase {
    const char* name;
    std::vector<std::pair<int, int>> links;
    std::vector<std::size_t> starts;
    std::size_t reached;
};

void PrintTo(const ReachCase& c, std::ostream* os) {
    *os << c.name;
}

class ScenariosReachedTest : public ::testing::TestWithParam<ReachCase> {};

TEST_P(ScenariosReachedTest, CountsEachScenarioTheChainsRunOnce) {
    const TTovraScenarioList list = catalogue(GetParam().links);
    EXPECT_EQ(scenariosReached(list, ScenarioIndex(list), GetParam().starts), GetParam().reached);
}

INSTANTIATE_TEST_SUITE_P(Starts, ScenariosReachedTest,
                         ::testing::Values(ReachCase{"TwoChosenChains", {{1, 2}, {2, 0}, {3, 0}, {4, 0}}, {0, 2}, 3},
                                           ReachCase{"AChainsMiddleThenItsHead", {{1, 2}, {2, 3}, {3, 0}}, {1, 0}, 3},
                                           ReachCase{"ACycleEndsWhereItBegan", {{1, 2}, {2, 1}, {3, 0}}, {0}, 2},
                                           ReachCase{"ARepeatedStart", {{1, 2}, {2, 0}}, {0, 0, 1}, 2},
                                           ReachCase{"AStartOutsideTheList", {{1, 0}}, {5}, 0}),
                         CaseName());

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

struct SuccessorCase {
    const char* name;
    std::vector<std::pair<int, int>> links;
    std::size_t position;
    std::optional<std::size_t> successor;
};

void PrintTo(const SuccessorCase& c, std::ostream* os) {
    *os << c.name;
}

class SuccessorTest : public ::testing::TestWithParam<SuccessorCase> {};

TEST_P(SuccessorTest, FollowsTheLinkToTheFirstScenarioWithItsId) {
    const TTovraScenarioList list = catalogue(GetParam().links);
    const ScenarioIndex index(list);
    EXPECT_EQ(successorOf(list, index, GetParam().position), GetParam().successor);
    // The index and the walk through the list agree on every id of the catalogue and on one it lacks.
    for (const auto& [id, next] : GetParam().links) {
        EXPECT_EQ(index.find(id), findScenario(list, id)) << id;
        EXPECT_EQ(index.find(next), findScenario(list, next)) << next;
    }
    EXPECT_EQ(index.find(-77), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Links, SuccessorTest,
    ::testing::Values(SuccessorCase{"NoLink", {{1, 0}, {2, 0}}, 0, std::nullopt},
                      SuccessorCase{"Forward", {{1, 2}, {2, 0}}, 0, 1},
                      SuccessorCase{"Backward", {{1, 0}, {2, 1}}, 1, 0}, SuccessorCase{"ToItself", {{1, 1}}, 0, 0},
                      SuccessorCase{"ToAMissingId", {{1, 9}, {2, 0}}, 0, std::nullopt},
                      SuccessorCase{"ToADuplicateIdTakesTheFirst", {{1, 0}, {3, 2}, {2, 0}, {2, 0}}, 1, 2},
                      // An id 0 is a scenario like any other, but a link of 0 is no link.
                      SuccessorCase{"ZeroIsNoLinkEvenWithAScenarioZero", {{0, 0}, {1, 0}}, 1, std::nullopt},
                      SuccessorCase{"NegativeIds", {{-5, -6}, {-6, 0}}, 0, 1}),
    CaseName());

TEST(SuccessorOfTest, RefusesAPositionOutsideTheList) {
    const TTovraScenarioList list = catalogue({{1, 0}});
    EXPECT_THROW(successorOf(list, ScenarioIndex(list), 1), std::out_of_range);
}

} // namespace
} // namespace tovra::test
