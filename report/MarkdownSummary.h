#pragma once

#include "report/RunReport.h"

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tovra::report {

// Writes the run's summary as GitHub-flavoured Markdown, for a CI run's page (GitHub's $GITHUB_STEP_SUMMARY): a
// heading with the totals, the catalogue and the time, a table of the scenarios (id, verdict, time, name), and the
// failed and errored scenarios with their one-line reasons. A report with a runError says that error instead.
// Outside text is shown as text: it can neither add markup nor break the table.
void writeMarkdownSummary(const RunReport& report, std::ostream& out);

// The same into a file, written atomically beside it (AtomicFile). Throws std::runtime_error naming the file when
// it cannot be written.
void writeMarkdownSummaryFile(const RunReport& report, const std::filesystem::path& file);

// Outside text as Markdown inline content that renders as exactly that text: printable(), line breaks and tabs as
// blanks, blanks at either end left out, and every ASCII punctuation character escaped with a backslash (so neither
// emphasis, links, HTML, entity references nor a table's "|" can arise from it).
std::string markdownText(std::string_view text);

// The table lists at most this many scenarios, so that the summary stays well within the 1 MiB that GitHub shows
// of a step's summary; the JUnit report has them all.
inline constexpr std::size_t maxMarkdownRows = 1000;
// A one-line reason longer than this (in characters) is shortened in the summary.
inline constexpr std::size_t maxMarkdownReason = 500;

} // namespace tovra::report
