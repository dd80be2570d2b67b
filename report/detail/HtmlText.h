#pragma once

#include <string>
#include <string_view>

namespace tovra::report::detail {

// Appends outside text (a merchant's answer, a catalogue's name) for an element's content or a quoted attribute's
// value: reduced by the reports' one rule for outside text (printable(), which keeps only characters both HTML and
// XML allow), then with "&", "<", ">" and quotes as character references. A browser reads back exactly the
// printable() text.
void appendHtmlText(std::string& out, std::string_view text);

inline std::string htmlText(std::string_view text) {
    std::string out;
    appendHtmlText(out, text);
    return out;
}

} // namespace tovra::report::detail
