#include "report/detail/HtmlText.h"

#include "report/ReportText.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::report::detail {
namespace {

bool isMarkup(char c) {
    return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
}

// Where the next character that text in HTML must escape stands from pos on, or the text's end: sixteen bytes a
// step, as a page holds megabytes of log lines and few of these characters.
std::size_t nextMarkup(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    for (; size - pos >= 16; pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        __m128i found = _mm_cmpeq_epi8(block, _mm_set1_epi8('&'));
        for (const char c : {'<', '>', '"', '\''}) {
            found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
        }
        if (const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(found)); mask != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    while (pos < size && !isMarkup(text[pos])) {
        ++pos;
    }
    return pos;
}

std::string_view reference(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return "&#39;";
    }
}

} // namespace

void appendHtmlText(std::string& out, std::string_view text) {
    // Escaping keeps every character; the rule is applied first, so that nothing it lets through is markup.
    thread_local std::string scratch;
    const std::string_view kept = printable(text, scratch);
    std::size_t from = 0;
    for (std::size_t at = nextMarkup(kept, 0); at < kept.size(); at = nextMarkup(kept, from)) {
        out.append(kept.substr(from, at - from));
        out += reference(kept[at]);
        from = at + 1;
    }
    out.append(kept.substr(from));
}

} // namespace tovra::report::detail
