#pragma once

#include "client/ApiRecords.h"
#include "client/ProbeRecords.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The probes: calls beyond the catalogue that show how a merchant copes with what no catalogue sends (the same
// Complete many times at once, a retry after a time-out, a Complete it should refuse, a malformed call). They run
// in this order; latency last, so that its figures take in every other probe's exchanges. Each probe that pays
// creates payments of its own: probes are for a staging server, never for production.
enum class ProbeKind { Race, Retry, Order, Tamper, Malformed, Latency };

// "race", "retry", "order", "tamper", "malformed", "latency": the names a user gives.
std::string_view probeName(ProbeKind kind);
std::optional<ProbeKind> probeNamed(std::string_view name);
// Every probe, in running order.
std::vector<ProbeKind> everyProbe();

// An order for a probe to pay. An empty merchant_trans_id is the catalogue's (the first paying chain's, after the
// box's base), an empty amount the catalogue's amount for it. A merchant_trans_id given is taken whole, as the
// merchant knows the order; it is not put after the box's base.
struct ProbeOrder {
    std::string merchantTransId;
    std::string amount;
};

// What the probes take from the user. The defaults are what the window runs with.
struct ProbeSettings {
    std::vector<ProbeKind> probes = everyProbe();
    // The race's simultaneous Completes.
    std::size_t raceCount = 10;
    // How long the retry's first attempt and each malformed call may take before the bench gives up on it. Every
    // other probe call runs under the requester's own time limit.
    std::chrono::milliseconds deadline{2000};
    // The orders to pay; empty for the catalogue's. Each probe that sends calls takes the next one in running
    // order, and they are taken from the first again once every one has been.
    std::vector<ProbeOrder> orders;
};

// A text of a probe's result in the two languages the bench speaks: English for the console runner and its
// reports, Russian for the window and its activity log.
struct ProbeText {
    std::string english;
    std::string russian;

    bool empty() const { return english.empty(); }
};

// One call a probe made: what was sent, what came back, and what the probe required of it.
struct ProbeStep {
    ProbeText title;        // "Prepare", "Complete 3 of 10", "amount missing", ...
    ProbeCall call;         // as sent: the address, the body and the request log's lines; never the secret key
    std::string signedText; // the text the call signed, the secret key masked; empty for a call not signed
    std::string signature;  // the sign_string sent; empty for a call not signed
    ProbeExchange exchange; // what came back, with its timeline
    ProbeText expected;     // what the probe required of the answer
    bool met = true;        // whether the answer gave it
};

// The answer times of one of the merchant's URLs over the whole run: the catalogue's calls and the probes'.
struct LatencyFigures {
    std::string url;
    std::size_t answers = 0;    // exchanges that got an HTTP answer; the figures are theirs
    std::size_t unanswered = 0; // exchanges that failed or were given up
    double medianMs = 0;        // nearest-rank median
    double p95Ms = 0;           // nearest-rank 95th percentile
    double maxMs = 0;
    bool slow = false; // the maximum passed half the client's time limit
};

// What one probe came to. A probe never changes which scenarios of the catalogue count as passed.
struct ProbeResult {
    enum class Verdict {
        Passed,
        Failed,        // the merchant did something that costs money or breaks the protocol: reason says what
        NotApplicable, // the probe could not run: its own Prepare was refused, or it had no order to pay
    };

    ProbeKind kind = ProbeKind::Race;
    Verdict verdict = Verdict::Passed;
    // One line: why it failed or could not run, or for a pass what it saw ("one success, 9 refused with -107").
    ProbeText reason;
    // Remarks that are no fault: which copy of a field given twice the merchant took, a slow URL.
    std::vector<ProbeText> advisories;
    std::string tovraTransId; // the probe's own, shared by its calls; empty for latency
    ProbeOrder order;         // the order it paid, resolved; empty for latency
    std::vector<ProbeStep> steps;
    std::vector<LatencyFigures> latency; // for the latency probe, one for each of the merchant's URLs
    std::chrono::steady_clock::duration elapsed{};
};

// An answer to a probe's call in a few words: its error code, note and merchant_confirm_id; for another status its
// status line; otherwise that it was no JSON object, or what the exchange failed with.
ProbeText answerSummary(const ProbeExchange& exchange);

// The first chain of the catalogue that pays an order: a Prepare scenario expecting 0 whose successor is a
// Complete scenario expecting 0. The probes take their order, amount and field values from it.
struct PayingChain {
    std::size_t prepare = 0; // positions in the catalogue's items
    std::size_t complete = 0;
};
std::optional<PayingChain> firstPayingChain(const TTovraScenarioList& catalogue);

// The error code the catalogue expects for a Complete repeated after one that completed the payment: the rep_error
// of the first Complete scenario that follows, as its predecessor's successor, a Complete scenario expecting 0 of
// the same payment (the same req_tovra_trans_id and req_merchant_trans_id). None when the catalogue has none.
std::optional<std::string> repeatedCompleteCode(const TTovraScenarioList& catalogue);

// The error and error_note of the first Complete scenario of the catalogue that reports a failed payment (a
// req_error other than 0), for the order probe's failed-payment Complete; "-1" and an empty note when it has none.
std::pair<std::string, std::string> failedPaymentError(const TTovraScenarioList& catalogue);

// The amount moved by a number of minor units (hundredths), written with two decimals ("15000" and +1 give
// "15000.01"). None for an amount that is no plain decimal with at most two decimals (and at most fifteen digits
// before the point), or a result below zero or with more digits than that.
std::optional<std::string> shiftedAmount(std::string_view amount, int minorUnits);

// A probe's own tovra_trans_id, unique per run: "9", the run's start as Unix seconds (ten digits) and its
// milliseconds (three), and the probe's number in running order from 1 (race) to 5 (malformed). Fifteen digits,
// so that a merchant that echoes it as a JSON number gives it back exactly; no catalogue's six-digit ids can meet it.
std::string probeTransactionId(std::chrono::system_clock::time_point runStart, ProbeKind kind);

// A time in milliseconds as the probes' texts show it: two decimals below 10 ms, none from there ("0.35", "12").
std::string millisecondsText(double milliseconds);

// The nearest-rank percentile (0 to 100) of a list of times; 0 for an empty list.
double nearestRank(std::vector<double> values, double percentile);

} // namespace tovra
