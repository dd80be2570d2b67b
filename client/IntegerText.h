#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovra {

// An optionally signed decimal integer that fits in 32 bits, with nothing before or after it.
std::optional<std::int32_t> parseInt32(std::string_view text);

} // namespace tovra
