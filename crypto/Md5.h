#pragma once

#include <string>
#include <string_view>

namespace tovra {

// The MD5 digest of the bytes as 32 lower-case hex digits. Throws std::runtime_error when the crypto library
// cannot compute it (MD5 not available).
std::string md5Hex(std::string_view bytes);

} // namespace tovra
