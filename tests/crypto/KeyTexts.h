#pragma once

#include "crypto/detail/OpenSslHandles.h"

#include <string>

namespace tovra::test {

// The private key a PEM text holds, null when none (no pass phrase is asked for).
KeyPtr readPrivateKey(const std::string& pem);

// Key texts that no RSA cipher may take: a fresh EC key's public and private halves, and the shared 2048-bit test
// pair's private key under a pass phrase. A text that cannot be made fails the test that asked and is empty.
std::string ecPublicKeyPem();
std::string ecPrivateKeyPem();
std::string protectedPrivateKeyPem();

} // namespace tovra::test
