#pragma once

#include <string>

namespace tovra {

// A freshly generated RSA key pair in PEM form: the public key as SubjectPublicKeyInfo ("PUBLIC KEY"), the
// private key as unencrypted PKCS #8 ("PRIVATE KEY").
struct RsaKeyPair {
    std::string publicPem;
    std::string privatePem;
};

// Throws std::runtime_error when the key cannot be generated.
RsaKeyPair generateRsaKeyPair(int bits);

} // namespace tovra
