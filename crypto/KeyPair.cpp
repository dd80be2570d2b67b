#include "crypto/KeyPair.h"

#include "crypto/detail/OpenSslHandles.h"
#include "crypto/detail/PemKey.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace tovra {

namespace {

[[noreturn]] void throwLibraryError(const std::string& what) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    ERR_clear_error();
    throw std::runtime_error(what + ": " + text.data());
}

std::string pemText(BIO* memory) {
    char* start = nullptr;
    const long count = BIO_get_mem_data(memory, &start);
    if (count <= 0 || start == nullptr) {
        throwLibraryError("Cannot read the PEM text of the RSA key");
    }
    return {start, static_cast<std::size_t>(count)};
}

} // namespace

RsaKeyPair generateRsaKeyPair(int bits) {
    ERR_clear_error();
    const KeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) <= 0) {
        throwLibraryError("Cannot set up RSA key generation of " + std::to_string(bits) + " bits");
    }
    EVP_PKEY* generated = nullptr;
    if (EVP_PKEY_generate(context.get(), &generated) <= 0) {
        throwLibraryError("Cannot generate an RSA key of " + std::to_string(bits) + " bits");
    }
    const KeyPtr key(generated);

    const BioPtr publicPem(BIO_new(BIO_s_mem()));
    const BioPtr privatePem(BIO_new(BIO_s_mem()));
    if (!publicPem || !privatePem || PEM_write_bio_PUBKEY(publicPem.get(), key.get()) != 1 ||
        PEM_write_bio_PrivateKey(privatePem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throwLibraryError("Cannot write the RSA key as PEM");
    }
    return {pemText(publicPem.get()), pemText(privatePem.get())};
}

std::optional<std::string> rsaPublicPemOf(const std::string& privatePem) {
    ERR_clear_error();
    const KeyPtr key = decodeRsaKey(privatePem, KeyKind::Private);
    if (!key) {
        // The reasons queued are this answer's; they must not pass for a later operation's on this thread.
        ERR_clear_error();
        return std::nullopt;
    }
    const BioPtr publicPem(BIO_new(BIO_s_mem()));
    if (!publicPem || PEM_write_bio_PUBKEY(publicPem.get(), key.get()) != 1) {
        throwLibraryError("Cannot write the RSA public key as PEM");
    }
    return pemText(publicPem.get());
}

} // namespace tovra
