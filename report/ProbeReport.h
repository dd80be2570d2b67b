#pragma once

#include "report/RunReport.h"
#include "window/Probes.h"

#include <string>
#include <vector>

namespace tovra::report {

// A probe's verdict as every report names it: "passed", "FAILED", "not applicable".
const char* probeVerdictWord(ProbeResult::Verdict verdict);

// "probe race": a probe as the reports name it beside the catalogue's scenarios.
std::string probeTitle(const ProbeResult& result);

// A probe's diagnosis, in English lines of plain text (outside text as it came; the writers make it printable and
// escape it): its verdict and why, the order and tovra_trans_id it paid with, its remarks, and each call it made:
// what was sent (the address, the fields one a line with long values shortened, the signed text with the secret
// key masked), what it required of the answer, what came back and whether that met it, and for a call that did not
// the curl command that sends it again. The race's copies, sent together, are one call with a timeline: for each
// copy the moments its last byte went out, its answer's first byte came and its answer was complete, in
// milliseconds from the release, and what it answered. The latency probe gives its figures per URL.
std::vector<std::string> probeDiagnosis(const ProbeResult& result);

// The answer times per URL over the whole run, when the latency probe ran; none otherwise.
const ProbeResult* latencyResult(const RunReport& report);

// One line of a URL's answer times: "median 3 ms, 95th percentile 12 ms, max 40 ms over 57 answers (2 failed or
// given up)". Without answers: "no answers (2 failed or given up)".
std::string latencyFiguresText(const LatencyFigures& figures);

} // namespace tovra::report
