#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovra::report::detail {

// One request of calls sent together, in milliseconds from their release; none for a moment never reached.
struct TimelineBar {
    std::string label; // what the request came to, in a few words ("error 0, confirm id 17")
    bool good = false; // its answer is one the probe accepts
    std::optional<double> sent;
    std::optional<double> firstByte;
    std::optional<double> answered;
};

// Appends an inline SVG timeline: a row per request, a bar from its last byte sent to its answer, a tick at the
// answer's first byte, on one millisecond axis from the release.
void appendTimeline(std::string& out, const std::vector<TimelineBar>& bars);

// The answer times of one address.
struct LatencyRow {
    std::string url;
    double median = 0;
    double p95 = 0;
    double max = 0;
};

// Appends an inline SVG chart of the answer times per address (median, 95th percentile and maximum as three bars
// on one millisecond axis), with a dashed line at `warnAt` (half the client's time limit) when it falls on it.
void appendLatencyChart(std::string& out, const std::vector<LatencyRow>& rows, double warnAt);

} // namespace tovra::report::detail
