#include "client/detail/FormEncoder.h"

#include <array>

namespace tovra {
namespace {

constexpr bool keptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

// Each byte's encoding, worked out once: a payment call encodes its eleven fields on every call.
struct Encodings {
    std::array<std::array<char, 3>, 256> text{};
    std::array<unsigned char, 256> length{};

    constexpr Encodings() {
        constexpr char hex[] = "0123456789ABCDEF";
        for (unsigned byte = 0; byte < 256; ++byte) {
            if (keptAsIs(static_cast<unsigned char>(byte))) {
                text[byte] = {static_cast<char>(byte), 0, 0};
                length[byte] = 1;
            } else if (byte == ' ') {
                text[byte] = {'+', 0, 0};
                length[byte] = 1;
            } else {
                text[byte] = {'%', hex[byte >> 4], hex[byte & 0x0F]};
                length[byte] = 3;
            }
        }
    }
};

constexpr Encodings kEncodings;

// Writes the encoding of text at out, which has room for three bytes a byte, and returns the end of what it wrote.
char* encodeInto(char* out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const std::array<char, 3>& encoding = kEncodings.text[byte];
        out[0] = encoding[0];
        out[1] = encoding[1];
        out[2] = encoding[2];
        out += kEncodings.length[byte];
    }
    return out;
}

} // namespace

std::string formEncode(std::string_view text) {
    // Every byte stores three and moves on by at most three, so three a byte is room enough.
    std::string encoded(text.size() * 3, '\0');
    encoded.resize(static_cast<std::size_t>(encodeInto(encoded.data(), text) - encoded.data()));
    return encoded;
}

std::string formBody(const std::vector<std::string>& fields) {
    std::size_t room = 0;
    for (const std::string& field : fields) {
        room += field.size() * 3 + 1; // the field's bytes (its "=" included) and the "&" before the next
    }
    std::string body(room, '\0');
    char* out = body.data();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        if (i > 0) {
            *out++ = '&';
        }
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) {
            out = encodeInto(out, field);
        } else {
            out = encodeInto(out, field.substr(0, equals));
            *out++ = '=';
            out = encodeInto(out, field.substr(equals + 1));
        }
    }
    body.resize(static_cast<std::size_t>(out - body.data()));
    return body;
}

} // namespace tovra
