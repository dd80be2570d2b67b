// The form encoder: what it writes uses only the form's safe characters and decodes back to the exact bytes,
// for one text and for a whole body of fields.
#include "client/detail/FormEncoder.h"

#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using tovra::fuzz::broken;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // the encoder writes upper-case digits only
}

// application/x-www-form-urlencoded decoding of one name or value; empty when the text is no encoder output.
std::optional<std::string> formDecode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                   c == '.' || c == '_') {
            bytes += c;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

std::string roundTrip(std::string_view text) {
    const std::string encoded = tovra::formEncode(text);
    const std::optional<std::string> decoded = formDecode(encoded);
    if (!decoded) {
        broken("the encoding holds a character the form leaves unencoded: " + encoded, text);
    }
    if (*decoded != text) {
        broken("the encoding does not decode to the text: " + encoded, text);
    }
    return encoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::string> fields;
    while (input.remaining_bytes() > 0 && fields.size() < 20) {
        fields.push_back(input.ConsumeRandomLengthString(200));
    }
    std::string whole;
    for (const std::string& field : fields) {
        whole += field;
        roundTrip(field);
    }
    roundTrip(whole);

    // The body: pairs joined by "&", each split at its first "="; neither character survives inside a part.
    const std::string body = tovra::formBody(fields);
    std::vector<std::string_view> pairs;
    for (std::size_t start = 0;;) {
        const std::size_t end = body.find('&', start);
        pairs.push_back(std::string_view(body).substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (fields.empty() ? body != "" : pairs.size() != fields.size()) {
        broken("the body does not hold one pair per field", body);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& field = fields[i];
        const std::size_t equals = field.find('=');
        const std::string_view pair = pairs[i];
        const std::size_t split = pair.find('=');
        if ((equals == std::string::npos) != (split == std::string::npos) ||
            (split != std::string::npos && pair.find('=', split + 1) != std::string::npos)) {
            broken("a pair's \"=\" does not stand where the field's first one does", body);
        }
        const std::string name = field.substr(0, equals);
        if (formDecode(pair.substr(0, split)) != name) {
            broken("a name does not decode to the field's name", body);
        }
        if (equals != std::string::npos && formDecode(pair.substr(split + 1)) != field.substr(equals + 1)) {
            broken("a value does not decode to the field's value", body);
        }
    }
    return 0;
}
