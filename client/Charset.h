#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

// Marks a byte that starts no well-formed UTF-8 sequence.
inline constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;

// Reads the code point that starts at pos and moves pos past it. A byte that starts no well-formed sequence
// (overlong forms and surrogates included) gives kInvalidUtf8 and pos moves by that one byte only, so every bad
// byte is reported on its own. pos must be below text.size().
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// Where the run of ASCII bytes (below 0x80) that starts at pos ends: the position of the first other byte from pos
// on, or text.size(). pos must be at most text.size().
std::size_t asciiRunEnd(std::string_view text, std::size_t pos);

// Whether the whole text is well-formed UTF-8, as nextCodePoint reads it.
bool isValidUtf8(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);

// Whether two texts are the same with ASCII letters compared regardless of case, as HTTP header names and the
// catalogue's element names are; other bytes must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
// Whether text begins with prefix, compared the same way.
bool startsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix);

// UTF-8 continuation bytes (10xxxxxx) carry no character of their own.
constexpr bool isUtf8ContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// The number of characters (code points) of a UTF-8 text, for the widths that count what is shown, not bytes.
constexpr std::size_t utf8CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char byte : text) {
        if (!isUtf8ContinuationByte(byte)) {
            ++count;
        }
    }
    return count;
}

// The text of an HTTP answer body, as UTF-8, following its Content-Type:
// - XML media types (text/xml, application/xml, anything ending in "+xml"): the document's byte-order mark or
//   XML declaration names the encoding, UTF-8 when it names none; a byte-order mark is dropped;
// - otherwise the "charset" parameter; a JSON media type without one is UTF-8;
// - no character set, or one that is not known: each byte is the character of the same code (ISO-8859-1).
// Malformed input becomes U+FFFD; this never throws for bad input.
std::string decodeBody(std::string_view body, std::string_view contentType);

// The same for a body the caller hands over: one that decodeBody would give back unchanged (UTF-8 that is valid
// throughout, with no byte-order mark to drop) is returned as it is, without a copy.
std::string decodeOwnedBody(std::string body, std::string_view contentType);

// The body converted from the named character set to UTF-8 (see decodeBody); an unknown name is ISO-8859-1.
std::string decodeCharset(std::string_view body, std::string_view charset);

} // namespace tovra
