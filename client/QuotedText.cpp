#include "client/QuotedText.h"

#include "client/Charset.h"

#include <algorithm>
#include <cstdio>

namespace tovra {

std::string inQuotes(std::string_view text, std::size_t maxCharacters) {
    std::string out;
    out.reserve(std::min(text.size(), maxCharacters) + 2);
    out += '"';
    std::size_t pos = 0;
    std::size_t characters = 0;
    while (pos < text.size() && characters < maxCharacters) {
        const char32_t c = nextCodePoint(text, pos);
        ++characters;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c == kInvalidUtf8) {
                appendUtf8(out, 0xFFFD);
            } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                out += escape;
            } else {
                appendUtf8(out, c);
            }
        }
    }
    out += '"';
    if (pos < text.size()) {
        out += "…";
    }
    return out;
}

std::string shortenedEntry(std::string_view entry) {
    // No entry has more characters than bytes: a short one needs no counting.
    if (entry.size() <= maxEntryCharacters) {
        return std::string(entry);
    }
    std::size_t cut = 0;
    std::size_t kept = 0;
    for (; cut < entry.size(); ++cut) {
        if (!isUtf8ContinuationByte(entry[cut]) && kept++ == maxEntryCharacters) {
            break;
        }
    }
    if (cut == entry.size()) {
        return std::string(entry);
    }
    const std::size_t leftOut = utf8CharacterCount(entry.substr(cut));
    return std::string(entry.substr(0, cut)) + "… " + std::to_string(leftOut) +
           " more characters; the whole answer is in the request log";
}

} // namespace tovra
