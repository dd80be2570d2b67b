// "Run every scenario" over a catalogue of N scenarios, as the window does it from a load on: the catalogue's index
// made, the order of the chains' starts, and each scenario's successor looked up once, as each link of a chain
// that passes looks its successor up. Beside it the same rule written bare over one hash map from id to first
// position. The catalogue is N/2 chains of two (a Prepare leading to its Complete) with every fiftieth pair a
// cycle, so that both parts of the order, heads and what no head reaches, have work.
#include "window/RunOrder.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

tovra::TTovraScenarioList chains(std::size_t count) {
    tovra::TTovraScenarioList list;
    list.items.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        tovra::TTovrAPIScenario& scenario = list.items[i];
        scenario.scenario_id = static_cast<std::int32_t>(i + 1);
        const bool first = i % 2 == 0;
        const bool cycle = i / 2 % 50 == 49;
        scenario.sc_goto = first ? scenario.scenario_id + 1 : (cycle ? scenario.scenario_id - 1 : 0);
    }
    return list;
}

void RunOrderProject(benchmark::State& state) {
    const tovra::TTovraScenarioList list = chains(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const tovra::ScenarioIndex index(list);
        std::vector<std::size_t> starts = tovra::runEveryScenarioStarts(list, index);
        std::size_t linked = 0;
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            linked += tovra::successorOf(list, index, i).has_value() ? 1 : 0;
        }
        benchmark::DoNotOptimize(starts.data());
        benchmark::DoNotOptimize(linked);
    }
}

void RunOrderBaseline(benchmark::State& state) {
    const tovra::TTovraScenarioList list = chains(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::size_t count = list.items.size();
        std::unordered_map<std::int32_t, std::size_t> first;
        first.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            first.emplace(list.items[i].scenario_id, i);
        }
        constexpr std::size_t none = static_cast<std::size_t>(-1);
        std::vector<std::size_t> successor(count, none);
        std::vector<bool> named(count, false);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t next = list.items[i].sc_goto;
            if (next == 0) {
                continue;
            }
            if (const auto found = first.find(next); found != first.end()) {
                successor[i] = found->second;
                if (found->second != i) {
                    named[found->second] = true;
                }
            }
        }
        std::vector<std::size_t> starts;
        std::vector<bool> reached(count, false);
        for (std::size_t head = 0; head < count; ++head) {
            if (named[head]) {
                continue;
            }
            starts.push_back(head);
            for (std::size_t at = head; at != none && !reached[at]; at = successor[at]) {
                reached[at] = true;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (!reached[i]) {
                starts.push_back(i);
            }
        }
        // The lookups a passing chain makes, one a scenario.
        std::size_t linked = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t next = list.items[i].sc_goto;
            linked += next != 0 && first.find(next) != first.end() ? 1 : 0;
        }
        benchmark::DoNotOptimize(starts.data());
        benchmark::DoNotOptimize(linked);
    }
}

// Interleaved per size, so that both sides of a ratio run under the same machine load.
[[maybe_unused]] const bool kRegistered = [] {
    for (const std::int64_t scenarios : {1'000, 10'000, 100'000}) {
        benchmark::RegisterBenchmark("RunOrder/project", RunOrderProject)
            ->Arg(scenarios)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("RunOrder/baseline", RunOrderBaseline)
            ->Arg(scenarios)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
