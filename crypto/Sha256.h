#pragma once

#include <string>
#include <string_view>

namespace tovra {

// The SHA-256 digest of the bytes: 32 bytes, not text. Throws std::runtime_error when the crypto library cannot
// compute it.
std::string sha256(std::string_view bytes);

// The bytes in Base64 (RFC 4648, with padding) on one line, as a Content-Security-Policy source or an HTTP
// archive's body wants them.
std::string base64(std::string_view bytes);

} // namespace tovra
