#pragma once

#include "report/RunReport.h"

#include <filesystem>
#include <string>

namespace tovra::report {

// The run as one self-contained HTML page for people: the catalogue and the merchant it ran against, the totals,
// the chains drawn with their verdicts, and a row per scenario in catalogue order that opens to its diagnosis,
// its exchange and its activity-log lines. Everything is inline; the page loads nothing, runs only its own
// script (its security policy says so), reads whole with scripting off and prints. Every outside text is
// reduced to the characters markup allows and escaped. The secret key is in no record, so in no page.
std::string htmlPage(const RunReport& report);

// The same into a file, written atomically beside it (AtomicFile). Throws std::runtime_error naming the file when
// it cannot be written.
void writeHtmlPageFile(const RunReport& report, const std::filesystem::path& file);

} // namespace tovra::report
