#pragma once

#include "client/QuotedText.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::report {

// The one rule for outside text (a merchant's answer, a catalogue's names) shown on a console or written into a
// report: valid UTF-8 made only of characters that both XML 1.0 and HTML allow and that cannot steer a terminal.
// Each of these becomes U+FFFD: a byte that starts no well-formed UTF-8 sequence (an encoded surrogate, an
// overlong form), a C0 control but tab and line feed (carriage return included: a terminal would overwrite the line
// with it, and XML would turn it into a line feed), DEL, a C1 control (U+0080 to U+009F, which some terminals take
// as escapes), and the noncharacters (U+FDD0 to U+FDEF, and the last two code points of every plane, U+FFFE and
// U+FFFF among them: XML 1.0 forbids those two, HTML all of them). Everything else is kept as it is; the writers
// escape what their format needs on top.
std::string printable(std::string_view text);
// The same, appended to out.
void appendPrintable(std::string& out, std::string_view text);
// The same without a copy of text that needs no change: text itself, or scratch holding the changed text.
std::string_view printable(std::string_view text, std::string& scratch);

// A number written with this many decimals and a point for the decimal mark, whatever the process locale says: the
// window runs in the desktop's locale, where printf would write "1,5", which no XML attribute, SVG coordinate or
// reader of a report expects.
std::string decimalText(double value, int decimals);

// The rule for a long entry, shared with the window's diagnoses (client/QuotedText.h).
using ::tovra::maxEntryCharacters;
using ::tovra::shortenedEntry;

} // namespace tovra::report
