#include "crypto/Md5.h"

#include "crypto/detail/OpenSslHandles.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tovra {
namespace {

// The digest looked up once: naming it anew at each call makes the crypto library search its providers every time,
// which cost more than the digest itself.
const EVP_MD* md5Digest() {
    static const DigestPtr digest(EVP_MD_fetch(nullptr, "MD5", nullptr));
    return digest.get();
}

} // namespace

std::string md5Hex(std::string_view bytes) {
    const DigestContextPtr context(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    const EVP_MD* algorithm = md5Digest();
    if (!context || algorithm == nullptr || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != 16) {
        throw std::runtime_error("The crypto library could not compute an MD5 digest");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string result;
    result.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 0x0F];
    }
    return result;
}

} // namespace tovra
