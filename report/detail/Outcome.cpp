#include "report/detail/Outcome.h"

namespace tovra::report::detail {

Outcome outcomeOf(const std::optional<ScenarioRecord>& record) {
    if (!record) {
        return Outcome::NotRun;
    }
    switch (record->verdict) {
    case ScenarioRecord::Verdict::Passed:
        return Outcome::Passed;
    case ScenarioRecord::Verdict::Failed:
        return Outcome::Failed;
    case ScenarioRecord::Verdict::Error:
        break;
    }
    return Outcome::Error;
}

std::string_view outcomeClass(Outcome outcome) {
    // The word, but a class name holds no blank.
    return outcome == Outcome::NotRun ? "notrun" : outcomeWord(outcome);
}

std::string_view outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "passed";
    case Outcome::Failed:
        return "failed";
    case Outcome::Error:
        return "error";
    case Outcome::NotRun:
        break;
    }
    return "not run";
}

std::string_view outcomeSymbol(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return "\u2713";
    case Outcome::Failed:
        return "\u2717";
    case Outcome::Error:
        return "!";
    case Outcome::NotRun:
        break;
    }
    return "\u2013";
}

} // namespace tovra::report::detail
