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

} // namespace tovra
