#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovra::fuzz {

// Reports a broken contract and aborts, so that libFuzzer keeps the input that broke it. detail is shown quoted
// with its bytes escaped.
[[noreturn]] void broken(std::string_view what, std::string_view detail = {});

// Whether text is well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. Written apart from the client's decoder so that the decoder is checked against something else.
bool isValidUtf8(std::string_view text);

// A folder of the process's own under the system's temporary folder, named after `name`, made at the first call
// and removed with everything in it when the process ends.
const std::filesystem::path& scratchFolder(const char* name);

// The input as text.
inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace tovra::fuzz
