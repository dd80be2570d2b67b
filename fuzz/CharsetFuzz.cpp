// The answer decoder: whatever the bytes and whatever the Content-Type or charset name, the result is valid
// UTF-8, and the two character sets the decoder handles itself keep their exact meaning.
#include "client/Charset.h"

#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using tovra::fuzz::broken;
using tovra::fuzz::isValidUtf8;

std::string latin1AsUtf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool asContentType = input.ConsumeBool();
    const std::string label = input.ConsumeRandomLengthString(100);
    const std::string body = input.ConsumeRemainingBytesAsString();

    const std::string text = asContentType ? tovra::decodeBody(body, label) : tovra::decodeCharset(body, label);
    if (!isValidUtf8(text)) {
        broken(asContentType ? "decodeBody gave invalid UTF-8 for Content-Type"
                             : "decodeCharset gave invalid "
                               "UTF-8 for charset",
               label);
    }
    if (!asContentType) {
        if ((label == "utf-8" || label == "UTF-8") && isValidUtf8(body) && text != body) {
            broken("valid UTF-8 read as UTF-8 changed", body);
        }
        if ((label.empty() || label == "iso-8859-1") && text != latin1AsUtf8(body)) {
            broken("ISO-8859-1 is not byte for byte", body);
        }
    }
    return 0;
}
