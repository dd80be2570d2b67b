#include "report/ReportText.h"

#include "client/Charset.h"

namespace tovra::report {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

bool allowed(char32_t codePoint) {
    if (codePoint < 0x20) {
        return codePoint == '\t' || codePoint == '\n';
    }
    if (codePoint >= 0x7F && codePoint <= 0x9F) {
        return false;
    }
    const bool noncharacter = (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFEu) == 0xFFFEu;
    return !noncharacter && codePoint != kInvalidUtf8;
}

} // namespace

void appendPrintable(std::string& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of printable ASCII, nearly all of any text, go over whole.
        std::size_t end = pos;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
               static_cast<unsigned char>(text[end]) < 0x7F) {
            ++end;
        }
        out.append(text.substr(pos, end - pos));
        if (end == text.size()) {
            break;
        }
        pos = end;
        const char32_t codePoint = nextCodePoint(text, pos);
        if (allowed(codePoint)) {
            out.append(text.substr(end, pos - end));
        } else {
            out.append(replacement);
        }
    }
}

std::string printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    appendPrintable(result, text);
    return result;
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

} // namespace tovra::report
