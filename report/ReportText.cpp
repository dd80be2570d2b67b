#include "report/ReportText.h"

#include "client/Charset.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether the eight bytes of a word are all printable ASCII (0x20 to 0x7E): none below 0x20, none above 0x7E.
bool printableAsciiWord(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t high = 0x8080808080808080u;
    const std::uint64_t below = (word - ones * 0x20) & ~word & high;
    const std::uint64_t above = ((word + ones * (0x7F - 0x7E)) | word) & high;
    return (below | above) == 0;
}

bool printableAsciiByte(unsigned char byte) {
    return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n';
}

// Where the run of printable ASCII (0x20 to 0x7E, tab and line feed) that starts at pos ends: sixteen or eight bytes
// a step. A log's lines, each with its line feed, go through in one run.
std::size_t printableAsciiRunEnd(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    // Below 0x20 but tab and line feed, or above 0x7F (negative as signed bytes), in one mask; DEL in another.
    for (; size - pos >= 16; pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const __m128i tabOrLineFeed =
            _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\n')));
        const __m128i other =
            _mm_or_si128(_mm_andnot_si128(tabOrLineFeed, _mm_cmplt_epi8(block, _mm_set1_epi8(0x20))),
                         _mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
        if (const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(other)); mask != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    for (std::uint64_t word = 0; size - pos >= sizeof word; pos += sizeof word) {
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (!printableAsciiWord(word)) {
            break;
        }
    }
    while (pos < size && printableAsciiByte(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    return pos;
}

// The length of the longest head of text that printable() keeps as it is.
std::size_t printableHead(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t pos = 0;
    while (pos < size) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (printableAsciiByte(byte)) {
            pos = printableAsciiRunEnd(text, pos);
            continue;
        }
        // Two bytes (U+0080 to U+07FF, Cyrillic among them), of which only the C1 controls (0xC2 0x80 to 0xC2 0x9F)
        // are not allowed.
        if (byte >= 0xC2 && byte <= 0xDF && size - pos >= 2 && isUtf8ContinuationByte(text[pos + 1])) {
            if (byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0) {
                return pos;
            }
            pos += 2;
            continue;
        }
        std::size_t next = pos;
        if (!allowed(nextCodePoint(text, next))) {
            return pos;
        }
        pos = next;
    }
    return pos;
}

} // namespace

void appendPrintable(std::string& out, std::string_view text) {
    // Nearly all text needs no change: it goes over whole, up to what does.
    std::size_t pos = printableHead(text);
    out.append(text.substr(0, pos));
    while (pos < text.size()) {
        std::size_t end = printableAsciiRunEnd(text, pos);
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
    if (printableHead(text) == text.size()) {
        return std::string(text);
    }
    std::string result;
    result.reserve(text.size());
    appendPrintable(result, text);
    return result;
}

std::string_view printable(std::string_view text, std::string& scratch) {
    if (printableHead(text) == text.size()) {
        return text;
    }
    scratch.clear();
    appendPrintable(scratch, text);
    return scratch;
}

std::string decimalText(double value, int decimals) {
    char text[64];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // Only a value too large for 64 characters fails, and no time or coordinate is one.
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

} // namespace tovra::report
