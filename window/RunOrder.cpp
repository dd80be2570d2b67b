#include "window/RunOrder.h"

namespace tovra {

std::optional<std::size_t> findScenario(const TTovraScenarioList& list, std::int32_t id) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (list.items[i].scenario_id == id) {
            return i;
        }
    }
    return std::nullopt;
}

ScenarioIndex::ScenarioIndex(const TTovraScenarioList& list) {
    fFirst.reserve(list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        // A later scenario with an id already seen is nobody's successor: emplace keeps the first.
        fFirst.emplace(list.items[i].scenario_id, i);
    }
}

std::optional<std::size_t> ScenarioIndex::find(std::int32_t id) const {
    const auto found = fFirst.find(id);
    if (found == fFirst.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::size_t> successorOf(const TTovraScenarioList& list, const ScenarioIndex& index,
                                       std::size_t position) {
    const std::int32_t next = list.items.at(position).sc_goto;
    return next == 0 ? std::nullopt : index.find(next);
}

std::size_t passedScenarios(const TTovraScenarioList& list) {
    std::size_t count = 0;
    for (const TTovrAPIScenario& scenario : list.items) {
        count += scenario.scenario_result;
    }
    return count;
}

bool everyScenarioPassed(const TTovraScenarioList& list) {
    return !list.items.empty() && passedScenarios(list) == list.items.size();
}

std::vector<std::size_t> runEveryScenarioStarts(const TTovraScenarioList& list, const ScenarioIndex& index) {
    const std::size_t count = list.items.size();
    std::vector<std::optional<std::size_t>> successor(count);
    std::vector<bool> named(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        successor[i] = successorOf(list, index, i);
        // A link back to itself is no other scenario naming it.
        if (successor[i] && *successor[i] != i) {
            named[*successor[i]] = true;
        }
    }

    std::vector<std::size_t> starts;
    std::vector<bool> reached(count, false);
    // Each scenario is marked reached once and a walk stops at the first one already reached, so all the walks
    // together take one step per scenario.
    for (std::size_t head = 0; head < count; ++head) {
        if (named[head]) {
            continue;
        }
        starts.push_back(head);
        for (std::optional<std::size_t> at = head; at && !reached[*at]; at = successor[*at]) {
            reached[*at] = true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!reached[i]) {
            starts.push_back(i);
        }
    }
    return starts;
}

std::vector<std::size_t> runEveryScenarioStarts(const TTovraScenarioList& list) {
    return runEveryScenarioStarts(list, ScenarioIndex(list));
}

std::size_t scenariosReached(const TTovraScenarioList& list, const ScenarioIndex& index,
                             const std::vector<std::size_t>& starts) {
    std::vector<bool> ran(list.items.size(), false);
    std::size_t count = 0;
    for (const std::size_t start : starts) {
        for (std::optional<std::size_t> at = start; at && *at < ran.size() && !ran[*at];
             at = successorOf(list, index, *at)) {
            ran[*at] = true;
            ++count;
        }
    }
    return count;
}

} // namespace tovra
