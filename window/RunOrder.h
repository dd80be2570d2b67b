#pragma once

#include "client/ApiRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tovra {

// The first scenario with the id, as links name their successor by id. A walk through the list: for a lookup or
// two; following links through a whole catalogue takes a ScenarioIndex.
std::optional<std::size_t> findScenario(const TTovraScenarioList& list, std::int32_t id);

// Where each id of a catalogue first stands, built once per catalogue so that following every link costs one
// lookup each instead of a walk through the list: a catalogue may hold a hundred thousand scenarios. It holds
// positions only, and stays true for as long as the ids and the order of the list it was built from.
class ScenarioIndex {
public:
    ScenarioIndex() = default;
    explicit ScenarioIndex(const TTovraScenarioList& list);

    // The first scenario with the id, as findScenario gives it.
    std::optional<std::size_t> find(std::int32_t id) const;

private:
    std::unordered_map<std::int32_t, std::size_t> fFirst;
};

// The position of the scenario that the one at `position` leads on to, or none when its sc_goto is 0 or names no
// scenario of the list. `index` is the list's own. Throws std::out_of_range for a position outside the list.
std::optional<std::size_t> successorOf(const TTovraScenarioList& list, const ScenarioIndex& index,
                                       std::size_t position);

// The number of scenarios whose scenario_result is 1.
std::size_t passedScenarios(const TTovraScenarioList& list);

// What the close question and the report require. An empty catalogue has nothing passed: there is no report to
// send for it, and "all tests passed" would be a false thing to say after a failed download.
bool everyScenarioPassed(const TTovraScenarioList& list);

// Where "run every scenario" starts its chains, in order: first every chain's head (a scenario that no other
// scenario names as its successor) in catalogue order, then every scenario that no head's chain can reach (the
// members of a cycle) in catalogue order. Running the chain from each start that has not run yet, never running a
// scenario twice, runs each scenario once; a scenario that a head's chain reaches is never a start of its own, so
// a follower left behind by a failed link stays unrun. Linear in the scenarios; `index` is the list's own.
std::vector<std::size_t> runEveryScenarioStarts(const TTovraScenarioList& list, const ScenarioIndex& index);
// The same with an index made for the call.
std::vector<std::size_t> runEveryScenarioStarts(const TTovraScenarioList& list);

// How many scenarios the chains from these starts run when every link passes, as the window runs them (each
// scenario at most once, a link back to one already run not followed, a start outside the list skipped): what a
// progress count can say before the run. A failed link runs fewer.
std::size_t scenariosReached(const TTovraScenarioList& list, const ScenarioIndex& index,
                             const std::vector<std::size_t>& starts);

} // namespace tovra
