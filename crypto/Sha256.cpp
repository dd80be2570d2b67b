#include "crypto/Sha256.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tovra {

std::string sha256(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
        throw std::runtime_error("The crypto library could not compute a SHA-256 digest");
    }
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for every three bytes begun, and a NUL after them.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

} // namespace tovra
