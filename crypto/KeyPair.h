#pragma once

#include <optional>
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

// The public key of a PEM RSA private key, in the form generateRsaKeyPair gives it. None when the text holds no RSA
// private key without a pass phrase. Throws std::runtime_error when the public key cannot be written.
std::optional<std::string> rsaPublicPemOf(const std::string& privatePem);

} // namespace tovra
