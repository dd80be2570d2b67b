#include "client/PrepareIdFormat.h"

#include "client/Charset.h"

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace tovra {
namespace {

[[noreturn]] void invalidFormat(std::string_view format) {
    throw std::invalid_argument("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

// The first `characters` characters of text, never cutting a character in two.
std::string_view leadingCharacters(std::string_view text, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUtf8ContinuationByte(text[i])) {
            if (seen == characters) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a run of decimal digits at pos; a number too large to be a sensible field width is an invalid format
// rather than a request for gigabytes of padding.
std::optional<std::size_t> readNumber(std::string_view format, std::size_t& pos) {
    if (pos >= format.size() || !isDigit(format[pos])) {
        return std::nullopt;
    }
    constexpr std::size_t limit = 1'000'000;
    std::size_t value = 0;
    while (pos < format.size() && isDigit(format[pos])) {
        value = value * 10 + static_cast<std::size_t>(format[pos] - '0');
        if (value > limit) {
            invalidFormat(format);
        }
        ++pos;
    }
    return value;
}

} // namespace

std::string formatPrepareId(std::string_view format, std::string_view argument) {
    std::string result;
    bool argumentUsed = false;
    std::size_t pos = 0;
    while (pos < format.size()) {
        const char c = format[pos++];
        if (c != '%') {
            result += c;
            continue;
        }
        if (pos < format.size() && format[pos] == '%') {
            result += '%';
            ++pos;
            continue;
        }
        bool leftAlign = false;
        if (pos < format.size() && format[pos] == '-') {
            leftAlign = true;
            ++pos;
        }
        const std::size_t width = readNumber(format, pos).value_or(0);
        std::optional<std::size_t> precision;
        if (pos < format.size() && format[pos] == '.') {
            ++pos;
            precision = readNumber(format, pos).value_or(0);
        }
        if (pos >= format.size() || format[pos] != 's' || argumentUsed) {
            invalidFormat(format);
        }
        ++pos;
        argumentUsed = true;

        const std::string_view shown = precision ? leadingCharacters(argument, *precision) : argument;
        const std::size_t length = utf8CharacterCount(shown);
        const std::string padding(width > length ? width - length : 0, ' ');
        result += leftAlign ? std::string(shown) + padding : padding + std::string(shown);
    }
    return result;
}

} // namespace tovra
