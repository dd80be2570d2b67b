#pragma once

#include "report/RunReport.h"

#include <iosfwd>

namespace tovra::report {

// The summary a console shows at the end of a run: the failures (each scenario and probe that did not pass with
// its one-line reason), the table of scenarios (id, verdict, time, name) and the totals; when probes ran, their
// table (name, verdict, time, one-line reason), their totals, the answer times per URL, and the diagnosis of each
// probe that failed or could not run. Coloured with terminal escapes when asked to. Outside text goes through
// printable().
void writeSummary(const RunReport& report, std::ostream& out, bool colour);

} // namespace tovra::report
