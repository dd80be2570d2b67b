#pragma once

#include "client/ApiRecords.h"
#include "report/detail/Outcome.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovra::report::detail {

// One chain of the catalogue as "run every scenario" follows it: scenarios by position in link order, and the
// scenario an earlier chain holds already that its last one leads to (a shared tail, or a cycle closing).
struct Chain {
    std::vector<std::size_t> positions;
    std::optional<std::size_t> joins;

    // A single scenario leading nowhere is no chain worth drawing.
    bool linked() const { return positions.size() > 1 || joins.has_value(); }
};

// Every scenario in exactly one chain, the chains in the order "run every scenario" starts them.
std::vector<Chain> catalogueChains(const TTovraScenarioList& list);

// Appends the linked chains as an inline SVG picture: a node per scenario (its id and the verdict's symbol, filled
// with the verdict's colour, linked to the scenario's row "#s-<position>"), an arrow per link. Nothing when no
// chain is linked. outcomes is by position.
void appendChainGraph(std::string& out, const TTovraScenarioList& list, const std::vector<Chain>& chains,
                      const std::vector<Outcome>& outcomes);

} // namespace tovra::report::detail
