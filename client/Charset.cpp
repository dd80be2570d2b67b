#include "client/Charset.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra {

std::size_t asciiRunEnd(std::string_view text, std::size_t pos) {
    const std::size_t size = text.size();
#if defined(__SSE2__)
    // Sixteen bytes a step: the sign bits of a block in one mask, its lowest set bit the first byte above 0x7F.
    while (size - pos >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
        const auto high = static_cast<unsigned int>(_mm_movemask_epi8(block));
        if (high != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(high));
        }
        pos += 16;
    }
#endif
    while (size - pos >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos, sizeof word);
        const std::uint64_t high = word & 0x8080808080808080u;
        if (high != 0) {
            // The first byte in memory is the word's lowest on a little-endian machine, its highest otherwise.
            return pos + static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                                             : std::countl_zero(high)) /
                             8;
        }
        pos += 8;
    }
    while (pos < size && static_cast<unsigned char>(text[pos]) < 0x80) {
        ++pos;
    }
    return pos;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct IconvClose {
    using pointer = iconv_t;
    void operator()(iconv_t handle) const { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<void, IconvClose>;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        c = lowerAscii(c);
    }
    return lowered;
}

std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool startsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

struct ContentType {
    std::string mediaType; // lower case
    std::optional<std::string> charset;
};

ContentType parseContentType(std::string_view header) {
    ContentType type;
    std::size_t semicolon = header.find(';');
    type.mediaType = lowerAscii(trim(header.substr(0, semicolon)));
    while (semicolon != std::string_view::npos) {
        header.remove_prefix(semicolon + 1);
        semicolon = header.find(';');
        const std::string_view parameter = header.substr(0, semicolon);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos || lowerAscii(trim(parameter.substr(0, equals))) != "charset") {
            continue;
        }
        std::string_view value = trim(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        type.charset = std::string(trim(value));
    }
    return type;
}

bool isXml(std::string_view mediaType) {
    return mediaType == "text/xml" || mediaType == "application/xml" || endsWith(mediaType, "+xml");
}

bool isJson(std::string_view mediaType) {
    return mediaType == "application/json" || endsWith(mediaType, "+json");
}

std::string latin1ToUtf8(std::string_view body) {
    std::string text;
    text.reserve(body.size() * 2);
    for (const char c : body) {
        appendUtf8(text, static_cast<unsigned char>(c));
    }
    return text;
}

// The length of the well-formed UTF-8 sequence at the start of text, 0 when none starts there. The ranges of the
// second byte exclude overlong forms, surrogates and code points above U+10FFFF.
std::size_t sequenceLength(std::string_view text) {
    const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byteAt(1) < low || byteAt(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isUtf8ContinuationByte(text[i])) {
            return 0;
        }
    }
    return length;
}

// How many bytes at the start of text are well-formed UTF-8. Runs of ASCII, the bulk of most answers and
// documents, are stepped over a block at a time (asciiRunEnd); from the first other byte a run of other characters
// is read sequence by sequence, two-byte ones (Cyrillic, say) checked on the spot.
std::size_t validUtf8Prefix(std::string_view text) {
    const std::size_t size = text.size();
    const auto byteAt = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t pos = asciiRunEnd(text, 0);
    while (pos < size) {
        const unsigned char lead = byteAt(pos);
        if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < size && isUtf8ContinuationByte(text[pos + 1])) {
            pos += 2;
        } else {
            const std::size_t length = sequenceLength(text.substr(pos));
            if (length == 0) {
                return pos;
            }
            pos += length;
        }
        if (pos < size && byteAt(pos) < 0x80) {
            pos = asciiRunEnd(text, pos);
        }
    }
    return pos;
}

// Copies text with each stretch that is no UTF-8 replaced by U+FFFD; badLength says how many bytes at the start of
// such a stretch make one bad sequence (at least one).
template <typename BadLength> std::string utf8Replaced(std::string_view text, BadLength badLength) {
    std::string cleaned;
    cleaned.reserve(text.size());
    while (!text.empty()) {
        const std::size_t valid = validUtf8Prefix(text);
        cleaned.append(text.substr(0, valid));
        text.remove_prefix(valid);
        if (!text.empty()) {
            appendUtf8(cleaned, kReplacement);
            text.remove_prefix(std::min(text.size(), std::max<std::size_t>(1, badLength(text))));
        }
    }
    return cleaned;
}

// Every byte that starts no well-formed sequence is replaced on its own.
std::string utf8Cleaned(std::string_view body) {
    return utf8Replaced(body, [](std::string_view) { return std::size_t{1}; });
}

// iconv's UTF-8 output, made valid. From the UCS-4 family glibc writes code units above U+10FFFF in the old
// four-, five- and six-byte forms; each such form stands for one code unit and becomes one U+FFFD, as a code
// unit that iconv refuses does.
std::string iconvOutputRepaired(std::string text) {
    if (validUtf8Prefix(text) == text.size()) {
        return text;
    }
    return utf8Replaced(text, [](std::string_view bad) {
        const auto lead = static_cast<unsigned char>(bad[0]);
        const std::size_t length = lead >= 0xF0 && lead <= 0xF7   ? 4
                                   : lead >= 0xF8 && lead <= 0xFB ? 5
                                   : lead >= 0xFC && lead <= 0xFD ? 6
                                                                  : 1;
        if (bad.size() < length) {
            return std::size_t{1};
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (!isUtf8ContinuationByte(bad[i])) {
                return std::size_t{1};
            }
        }
        return length;
    });
}

// How many bytes to step over after a sequence iconv rejects: one code unit of the source encoding. Besides the
// names with a prefix below, glibc knows its UCS-2 and UCS-4 under these aliases.
std::size_t codeUnitBytes(std::string_view lowerName) {
    constexpr std::string_view kTwoByteNames[] = {"ucs2", "csunicode", "unicode", "unicodebig", "unicodelittle"};
    constexpr std::string_view kFourByteNames[] = {"ucs4", "csucs4", "iso-10646", "10646-1:1993", "wchar_t"};
    const auto named = [lowerName](const auto& names) {
        return std::find(std::begin(names), std::end(names), lowerName) != std::end(names);
    };
    if (startsWith(lowerName, "utf-16") || startsWith(lowerName, "utf16") || startsWith(lowerName, "ucs-2") ||
        named(kTwoByteNames)) {
        return 2;
    }
    if (startsWith(lowerName, "utf-32") || startsWith(lowerName, "utf32") || startsWith(lowerName, "ucs-4") ||
        named(kFourByteNames)) {
        return sizeof(char32_t);
    }
    return 1;
}

// Only plain registry names reach iconv; suffixes such as "//IGNORE" would change how it converts.
bool plainCharsetName(std::string_view name) {
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_' || c == '.' || c == ':';
        if (!allowed) {
            return false;
        }
    }
    return !name.empty();
}

std::optional<std::string> iconvToUtf8(std::string_view body, const std::string& charset) {
    if (!plainCharsetName(charset)) {
        return std::nullopt;
    }
    // iconv_open reports failure as (iconv_t)-1, not null: only a real descriptor may reach the owning handle,
    // whose deleter would otherwise close the failure value.
    const iconv_t opened = iconv_open("UTF-8", charset.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    const IconvHandle handle(opened);
    const std::size_t skip = codeUnitBytes(lowerAscii(charset));
    std::string text;
    char chunk[4096];
    // iconv's interface takes a non-const input pointer but never writes through it.
    char* in = const_cast<char*>(body.data());
    std::size_t inLeft = body.size();
    bool flushed = false;
    while (!flushed) {
        char* out = chunk;
        std::size_t outLeft = sizeof chunk;
        const bool finishing = inLeft == 0;
        const std::size_t result = finishing ? iconv(handle.get(), nullptr, nullptr, &out, &outLeft)
                                             : iconv(handle.get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        text.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) {
            flushed = finishing;
            continue;
        }
        if (error == E2BIG) {
            continue;
        }
        appendUtf8(text, kReplacement);
        if (error == EILSEQ && !finishing) {
            const std::size_t step = skip < inLeft ? skip : inLeft;
            in += step;
            inLeft -= step;
        } else {
            // A sequence cut off at the end of the body, or a failure iconv does not explain: nothing more to read.
            inLeft = 0;
            flushed = finishing;
        }
    }
    return iconvOutputRepaired(std::move(text));
}

struct EncodingSignature {
    std::string_view start;
    const char* encoding;
    bool byteOrderMark; // dropped from the text; the other signatures are the document's own first characters
};

// Where one signature begins another (the UTF-32 little-endian mark begins like the UTF-16 one), the longer
// comes first.
constexpr EncodingSignature kEncodingSignatures[] = {
    {std::string_view("\xEF\xBB\xBF", 3), "UTF-8", true},
    {std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE", true},
    {std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE", true},
    {std::string_view("\xFF\xFE", 2), "UTF-16LE", true},
    {std::string_view("\xFE\xFF", 2), "UTF-16BE", true},
    {std::string_view("<\x00?\x00", 4), "UTF-16LE", false},
    {std::string_view("\x00<\x00?", 4), "UTF-16BE", false},
};

// The encoding an XML document declares: its byte-order mark (then dropped) or the declaration's encoding.
std::string xmlEncoding(std::string_view& body) {
    for (const EncodingSignature& signature : kEncodingSignatures) {
        if (startsWith(body, signature.start)) {
            if (signature.byteOrderMark) {
                body.remove_prefix(signature.start.size());
            }
            return signature.encoding;
        }
    }
    if (!startsWith(body, "<?xml")) {
        return "UTF-8";
    }
    const std::string_view declaration = body.substr(0, body.find("?>"));
    const std::size_t name = declaration.find("encoding");
    if (name == std::string_view::npos) {
        return "UTF-8";
    }
    std::string_view rest = trim(declaration.substr(name + 8));
    if (rest.empty() || rest.front() != '=') {
        return "UTF-8";
    }
    rest = trim(rest.substr(1));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
        return "UTF-8";
    }
    const std::size_t close = rest.find(rest.front(), 1);
    return close == std::string_view::npos ? "UTF-8" : std::string(rest.substr(1, close - 1));
}

// The character set decodeBody reads body in; body loses a byte-order mark that names it. JSON is UTF-8 by
// definition; anything else without a character set has each byte as its own character.
std::string bodyCharset(std::string_view& body, std::string_view contentType) {
    const ContentType type = parseContentType(contentType);
    if (isXml(type.mediaType)) {
        return xmlEncoding(body);
    }
    if (type.charset) {
        return *type.charset;
    }
    return isJson(type.mediaType) ? "UTF-8" : "ISO-8859-1";
}

} // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    const std::size_t length = sequenceLength(text.substr(pos));
    if (length == 0) {
        ++pos;
        return kInvalidUtf8;
    }
    // The lead byte keeps 5, 4 or 3 bits of the value, each continuation byte 6.
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3Fu);
    }
    pos += length;
    return value;
}

bool isValidUtf8(std::string_view text) {
    return validUtf8Prefix(text) == text.size();
}

void appendUtf8(std::string& out, char32_t codePoint) {
    const auto put = [&out](char32_t byte) { out += static_cast<char>(byte); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

std::string decodeCharset(std::string_view body, std::string_view charset) {
    const std::string name = lowerAscii(trim(charset));
    if (name == "utf-8" || name == "utf8") {
        return utf8Cleaned(body);
    }
    if (name.empty() || name == "iso-8859-1" || name == "latin1") {
        return latin1ToUtf8(body);
    }
    std::optional<std::string> text = iconvToUtf8(body, std::string(trim(charset)));
    return text ? std::move(*text) : latin1ToUtf8(body);
}

std::string decodeBody(std::string_view body, std::string_view contentType) {
    const std::string charset = bodyCharset(body, contentType);
    return decodeCharset(body, charset);
}

std::string decodeOwnedBody(std::string body, std::string_view contentType) {
    std::string_view text = body;
    const std::string charset = bodyCharset(text, contentType);
    const std::string name = lowerAscii(trim(charset));
    if ((name == "utf-8" || name == "utf8") && text.size() == body.size() && isValidUtf8(body)) {
        return body;
    }
    return decodeCharset(text, charset);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
}

bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace tovra
