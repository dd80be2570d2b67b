#include "window/Probes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tovra {
namespace {

struct NamedKind {
    ProbeKind kind;
    std::string_view name;
};

constexpr std::array<NamedKind, 6> kProbes{{
    {ProbeKind::Race, "race"},
    {ProbeKind::Retry, "retry"},
    {ProbeKind::Order, "order"},
    {ProbeKind::Tamper, "tamper"},
    {ProbeKind::Malformed, "malformed"},
    {ProbeKind::Latency, "latency"},
}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An amount in hundredths: digits, optionally a point and one or two more digits. Few enough digits that nothing
// overflows.
std::optional<std::int64_t> minorUnits(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 15 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()) || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : whole) {
        value = value * 10 + (c - '0');
    }
    for (std::size_t i = 0; i < 2; ++i) {
        value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    return value;
}

bool samePayment(const TTovrAPIScenario& a, const TTovrAPIScenario& b) {
    return a.req_tovra_trans_id == b.req_tovra_trans_id && a.req_merchant_trans_id == b.req_merchant_trans_id;
}

// The first scenario with the id, as a link names its successor.
const TTovrAPIScenario* scenarioWithId(const TTovraScenarioList& catalogue, std::int32_t id, std::size_t* position) {
    for (std::size_t i = 0; i < catalogue.items.size(); ++i) {
        if (catalogue.items[i].scenario_id == id) {
            if (position != nullptr) {
                *position = i;
            }
            return &catalogue.items[i];
        }
    }
    return nullptr;
}

// The first characters of a text, for a body shown in one line.
std::string beginning(const std::string& text) {
    constexpr std::size_t kShown = 60;
    std::string shown;
    for (const char c : text.substr(0, kShown)) {
        shown += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
    }
    return text.size() > kShown ? shown + "..." : shown;
}

} // namespace

// The answer in a few words: its error code and note, or what the exchange failed with.
ProbeText answerSummary(const ProbeExchange& exchange) {
    if (!exchange.answered()) {
        const std::string why = exchange.response.error_msg;
        return {"no answer (" + why + ")", "нет ответа (" + why + ")"};
    }
    if (exchange.response.status != 200) {
        const std::string line =
            exchange.statusLine.empty() ? std::to_string(exchange.response.status) : exchange.statusLine;
        const std::string error = exchange.jsonObject && !exchange.answer.error.empty()
                                      ? " with error " + exchange.answer.error
                                      : std::string();
        const std::string errorRu =
            exchange.jsonObject && !exchange.answer.error.empty() ? " с error " + exchange.answer.error : std::string();
        return {line + error, line + errorRu};
    }
    if (!exchange.jsonObject) {
        const std::string body = beginning(exchange.answer.json);
        return {"an answer that is not a JSON object: \"" + body + "\"", "ответ не JSON-объект: \"" + body + "\""};
    }
    if (exchange.answer.error.empty()) {
        return {"a JSON answer without an error code", "JSON-ответ без кода ошибки"};
    }
    std::string text = "error " + exchange.answer.error;
    if (!exchange.answer.error_note.empty()) {
        text += " \"" + beginning(exchange.answer.error_note) + "\"";
    }
    if (!exchange.answer.merchant_confirm_id.empty()) {
        text += ", merchant_confirm_id " + exchange.answer.merchant_confirm_id;
    }
    return {text, text};
}

std::string_view probeName(ProbeKind kind) {
    for (const NamedKind& probe : kProbes) {
        if (probe.kind == kind) {
            return probe.name;
        }
    }
    return {};
}

std::optional<ProbeKind> probeNamed(std::string_view name) {
    for (const NamedKind& probe : kProbes) {
        if (probe.name == name) {
            return probe.kind;
        }
    }
    return std::nullopt;
}

std::vector<ProbeKind> everyProbe() {
    std::vector<ProbeKind> kinds;
    for (const NamedKind& probe : kProbes) {
        kinds.push_back(probe.kind);
    }
    return kinds;
}

std::optional<PayingChain> firstPayingChain(const TTovraScenarioList& catalogue) {
    for (std::size_t i = 0; i < catalogue.items.size(); ++i) {
        const TTovrAPIScenario& prepare = catalogue.items[i];
        if (prepare.req_action != "0" || prepare.rep_error != "0" || prepare.sc_goto == 0) {
            continue;
        }
        std::size_t position = 0;
        const TTovrAPIScenario* complete = scenarioWithId(catalogue, prepare.sc_goto, &position);
        if (complete != nullptr && complete->req_action == "1" && complete->rep_error == "0" &&
            complete->req_error == "0") {
            return PayingChain{i, position};
        }
    }
    return std::nullopt;
}

std::optional<std::string> repeatedCompleteCode(const TTovraScenarioList& catalogue) {
    for (const TTovrAPIScenario& first : catalogue.items) {
        if (first.req_action != "1" || first.rep_error != "0" || first.sc_goto == 0) {
            continue;
        }
        const TTovrAPIScenario* repeat = scenarioWithId(catalogue, first.sc_goto, nullptr);
        if (repeat != nullptr && repeat->req_action == "1" && samePayment(first, *repeat)) {
            return repeat->rep_error;
        }
    }
    return std::nullopt;
}

std::pair<std::string, std::string> failedPaymentError(const TTovraScenarioList& catalogue) {
    for (const TTovrAPIScenario& scenario : catalogue.items) {
        if (scenario.req_action == "1" && !scenario.req_error.empty() && scenario.req_error != "0") {
            return {scenario.req_error, scenario.req_error_note};
        }
    }
    return {"-1", ""};
}

std::optional<std::string> shiftedAmount(std::string_view amount, int minorUnitsBy) {
    // Fifteen digits before the point at most, as minorUnits reads: a result it would refuse is none.
    constexpr std::int64_t kLimit = 100'000'000'000'000'000;
    const std::optional<std::int64_t> units = minorUnits(amount);
    if (!units || *units + minorUnitsBy < 0 || *units + minorUnitsBy >= kLimit) {
        return std::nullopt;
    }
    const std::int64_t shifted = *units + minorUnitsBy;
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(shifted / 100),
                  static_cast<long long>(shifted % 100));
    return std::string(text);
}

std::string probeTransactionId(std::chrono::system_clock::time_point runStart, ProbeKind kind) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(runStart.time_since_epoch()).count();
    const long long seconds = sinceEpoch / 1000 % 10'000'000'000LL;
    const long long millis = sinceEpoch % 1000;
    char text[48];
    std::snprintf(text, sizeof text, "9%010lld%03lld%d", seconds, millis, static_cast<int>(kind) % 9 + 1);
    return text;
}

std::string millisecondsText(double milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, milliseconds < 10.0 ? "%.2f" : "%.0f", milliseconds);
    return text;
}

double nearestRank(std::vector<double> values, double percentile) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(percentile / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace tovra
