#include "report/detail/HtmlText.h"

#include "report/ReportText.h"

namespace tovra::report::detail {

void appendHtmlText(std::string& out, std::string_view text) {
    // Escaping keeps every character; the rule is applied first, so that nothing it lets through is markup.
    thread_local std::string scratch;
    const std::string_view kept = printable(text, scratch);
    std::size_t from = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        std::string_view reference;
        switch (kept[i]) {
        case '&':
            reference = "&amp;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        case '"':
            reference = "&quot;";
            break;
        case '\'':
            reference = "&#39;";
            break;
        default:
            continue;
        }
        out.append(kept.substr(from, i - from));
        out += reference;
        from = i + 1;
    }
    out.append(kept.substr(from));
}

} // namespace tovra::report::detail
