#pragma once

#include "window/ScenarioRecord.h"

#include <optional>
#include <string_view>

namespace tovra::report::detail {

// How a scenario's run came out, as the page tells it.
enum class Outcome { Passed, Failed, Error, NotRun };

Outcome outcomeOf(const std::optional<ScenarioRecord>& record);

// The class a verdict's elements carry (their colour and symbol come from the style sheet), and its word.
std::string_view outcomeClass(Outcome outcome);
std::string_view outcomeWord(Outcome outcome);
// The symbol that tells the verdict apart without its colour, where the style sheet cannot put it (in pictures).
std::string_view outcomeSymbol(Outcome outcome);

} // namespace tovra::report::detail
