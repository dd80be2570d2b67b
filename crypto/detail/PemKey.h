#pragma once

#include "crypto/detail/OpenSslHandles.h"

#include <string_view>

namespace tovra {

enum class KeyKind { Public, Private };

// The RSA key a PEM text holds: a public key as SubjectPublicKeyInfo, a private key in any form the library reads.
// Key files carry no pass phrase, so a key protected by one is refused rather than asked for on the terminal,
// which would hang a program without a console. Null, with the reason queued, when the text holds no key of the
// expected kind or the key is not an RSA key.
KeyPtr decodeRsaKey(std::string_view pem, KeyKind kind);

} // namespace tovra
