#pragma once

#include "report/RunReport.h"

#include <filesystem>
#include <iosfwd>

namespace tovra::report {

// Writes the report as JUnit XML, element by element: one testsuite for the catalogue, one testcase per scenario
// ("id name", its time) with a failure (the one-line reason as its message, the mismatch lines as its text), an
// error (the error that ended it), or skipped (not run, and why), and the scenario's activity-log lines as
// system-out. A report with a runError holds one errored testcase instead. When probes ran, a second testsuite holds
// them, a testcase each (classname "tovra.probes", the probe's name): a failure whose message is the probe's
// one-line reason and whose text its diagnosis, skipped for a probe not applicable, the diagnosis as system-out.
// The testsuites element counts both suites. Well-formed XML 1.0 whatever the
// catalogue and the merchant's answers hold.
void writeJUnit(const RunReport& report, std::ostream& out);

// The same into a file, written atomically beside it (AtomicFile). Throws std::runtime_error naming the file when
// it cannot be written.
void writeJUnitFile(const RunReport& report, const std::filesystem::path& file);

} // namespace tovra::report
