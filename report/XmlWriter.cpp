#include "report/XmlWriter.h"

#include "report/ReportText.h"
#include "window/LogLines.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::report {

XmlWriter::XmlWriter(std::ostream& out) : fOut(out) {
    fOut << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

XmlWriter::~XmlWriter() {
    while (!fOpen.empty()) {
        close();
    }
}

namespace {

// Whether a byte of the word equals c.
constexpr bool hasByte(std::uint64_t word, unsigned char c) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    const std::uint64_t x = word ^ (ones * c);
    return ((x - ones) & ~x & (ones * 0x80)) != 0;
}

bool needsReference(char c, bool attribute) {
    switch (c) {
    case '&':
    case '<':
    case '>':
        return true;
    case '"':
    case '\t':
    case '\n':
        return attribute;
    default:
        return false;
    }
}

// Where the first character that needs a reference stands from pos on, or text.size(): sixteen or eight bytes a
// step over blocks that hold none.
std::size_t plainRunEnd(std::string_view text, std::size_t pos, bool attribute) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    const auto equal = [](__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); };
    for (; size - pos >= 16; pos += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        __m128i found = _mm_or_si128(_mm_or_si128(equal(block, '&'), equal(block, '<')), equal(block, '>'));
        if (attribute) {
            found = _mm_or_si128(found,
                                 _mm_or_si128(_mm_or_si128(equal(block, '"'), equal(block, '\t')), equal(block, '\n')));
        }
        if (const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(found)); mask != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
#endif
    for (std::uint64_t word = 0; size - pos >= sizeof word; pos += sizeof word) {
        std::memcpy(&word, text.data() + pos, sizeof word);
        if (hasByte(word, '&') || hasByte(word, '<') || hasByte(word, '>') ||
            (attribute && (hasByte(word, '"') || hasByte(word, '\t') || hasByte(word, '\n')))) {
            break;
        }
    }
    while (pos < size && !needsReference(text[pos], attribute)) {
        ++pos;
    }
    return pos;
}

// The references that XML needs in content; an attribute value needs its quote too, and its tabs and line feeds,
// which a reader would otherwise turn into blanks.
void escape(std::string& out, std::string_view text, bool attribute) {
    // The runs between the characters that need a reference go over whole.
    std::size_t from = 0;
    for (std::size_t at = plainRunEnd(text, 0, attribute); at < text.size(); at = plainRunEnd(text, from, attribute)) {
        out.append(text.substr(from, at - from));
        switch (text[at]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Only "]]>" must be escaped in content; every ">" is, which is simpler and as valid.
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        default: // '\n'
            out += "&#10;";
            break;
        }
        from = at + 1;
    }
    out.append(text.substr(from));
}

} // namespace

void XmlWriter::escapeAttribute(std::string& out, std::string_view text) {
    escape(out, text, true);
}

void XmlWriter::escapeText(std::string& out, std::string_view text) {
    escape(out, text, false);
}

void XmlWriter::startTag(std::string_view name, std::initializer_list<Attribute> attributes) {
    fScratch.assign(2 * fOpen.size(), ' ');
    fScratch += '<';
    fScratch += name;
    for (const auto& [attribute, value] : attributes) {
        fScratch += ' ';
        fScratch += attribute;
        fScratch += "=\"";
        escapeAttribute(fScratch, printable(value, fPrintable));
        fScratch += '"';
    }
}

void XmlWriter::open(std::string_view name, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += ">\n";
    fOut << fScratch;
    fOpen.emplace_back(name);
}

void XmlWriter::empty(std::string_view name, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += "/>\n";
    fOut << fScratch;
}

void XmlWriter::textElement(std::string_view name, std::string_view text, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += '>';
    escapeText(fScratch, printable(text, fPrintable));
    endText(name);
}

void XmlWriter::linesElement(std::string_view name, const std::vector<std::string>& lines,
                             std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += '>';
    for (const std::string& line : lines) {
        escapeText(fScratch, printable(line, fPrintable));
        fScratch += '\n';
        if (fScratch.size() >= flushSize) {
            fOut << fScratch;
            fScratch.clear();
        }
    }
    endText(name);
}

void XmlWriter::linesElement(std::string_view name, const LogLines& lines,
                             std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += '>';
    // The log's own text already has each line followed by a line feed; printable() keeps line feeds and content
    // needs no reference for them, so whole runs of lines go through at once.
    for (std::size_t next = 0; next < lines.size();) {
        escapeText(fScratch, printable(lines.linesFrom(next, flushSize, next), fPrintable));
        if (fScratch.size() >= flushSize) {
            fOut << fScratch;
            fScratch.clear();
        }
    }
    endText(name);
}

void XmlWriter::endText(std::string_view name) {
    fScratch += "</";
    fScratch += name;
    fScratch += ">\n";
    fOut << fScratch;
    // A report's largest text (a merchant's long answer) need not keep its room until the next one.
    if (fScratch.capacity() > 4 * flushSize) {
        fScratch = std::string();
    }
    if (fPrintable.capacity() > 4 * flushSize) {
        fPrintable = std::string();
    }
}

void XmlWriter::close() {
    fScratch.assign(2 * (fOpen.size() - 1), ' ');
    fScratch += "</";
    fScratch += fOpen.back();
    fScratch += ">\n";
    fOut << fScratch;
    fOpen.pop_back();
}

} // namespace tovra::report
