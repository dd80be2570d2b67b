#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

// A text from outside (a merchant's answer, a value it echoed) as it may stand on one line of a report: in double
// quotes, with quotes and backslashes escaped, line breaks, tabs and every other control character written as
// escapes (\n, \r, \t, \u001b) and bytes that are no UTF-8 as U+FFFD. It can neither break the line it is on nor
// steer a terminal. At most maxCharacters characters of the text are kept; a longer one ends in "…" after the
// closing quote.
std::string inQuotes(std::string_view text, std::size_t maxCharacters = 200);

// How many characters of a long text from outside (an activity-log entry, an answer's body or value) are kept
// where a text is kept for every scenario of a run (the runner's reports, the window's diagnoses), as the
// window's log view shows them.
inline constexpr std::size_t maxEntryCharacters = 10'000;

// Such a text as it is kept: whole when it has at most maxEntryCharacters characters (code points), otherwise its
// first maxEntryCharacters characters followed by "… N more characters; the whole answer is in the request log".
// The request log keeps every exchange whole.
std::string shortenedEntry(std::string_view entry);

} // namespace tovra
