#include "tests/crypto/KeyTexts.h"

#include "tests/support/KeyFiles.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstddef>

namespace tovra::test {
namespace {

// The text written into a memory BIO, or empty with the test failed when writing did not succeed.
std::string textOf(const BioPtr& bio, bool written, const char* what) {
    char* start = nullptr;
    const long count = written ? BIO_get_mem_data(bio.get(), &start) : 0;
    if (count <= 0 || start == nullptr) {
        ADD_FAILURE() << "Cannot make " << what;
        return {};
    }
    return {start, static_cast<std::size_t>(count)};
}

} // namespace

KeyPtr readPrivateKey(const std::string& pem) {
    const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string ecPublicKeyPem() {
    const KeyPtr key(EVP_EC_gen("P-256"));
    const BioPtr bio(BIO_new(BIO_s_mem()));
    return textOf(bio, key && bio && PEM_write_bio_PUBKEY(bio.get(), key.get()) == 1, "an EC public key");
}

std::string ecPrivateKeyPem() {
    const KeyPtr key(EVP_EC_gen("P-256"));
    const BioPtr bio(BIO_new(BIO_s_mem()));
    return textOf(
        bio, key && bio && PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "an EC private key");
}

std::string protectedPrivateKeyPem() {
    const KeyPtr key = readPrivateKey(testKeyPair(2048).privatePem);
    const BioPtr bio(BIO_new(BIO_s_mem()));
    const std::string phrase = "pass phrase";
    return textOf(bio,
                  key && bio &&
                      PEM_write_bio_PrivateKey(bio.get(), key.get(), EVP_aes_128_cbc(),
                                               reinterpret_cast<const unsigned char*>(phrase.data()),
                                               static_cast<int>(phrase.size()), nullptr, nullptr) == 1,
                  "a protected key");
}

} // namespace tovra::test
