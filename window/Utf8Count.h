#pragma once

#include <cstddef>
#include <string_view>

namespace tovra {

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

} // namespace tovra
