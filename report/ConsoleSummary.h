#pragma once

#include "report/RunReport.h"

#include <iosfwd>

namespace tovra::report {

// The summary a console shows at the end of a run: the failures (each scenario that did not pass with its
// one-line reason), the table of scenarios (id, verdict, time, name) and the totals, coloured with terminal escapes when asked to. Outside text goes through printable().
void writeSummary(const RunReport& report, std::ostream& out, bool colour);

} // namespace tovra::report
