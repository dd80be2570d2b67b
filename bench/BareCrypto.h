#pragma once

// The baselines' crypto with bare OpenSSL: an MD5 digest in hexadecimal, and a catalogue's base64 sign checked
// against a digest under a public key read from its PEM file (decoded again only when the file changed).
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::bench {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

inline std::string md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return {};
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

// The public key in a PEM file, read anew each time and decoded again only when the file's bytes changed, as a
// program that checks many catalogues with one key file would keep it. Null when it cannot be read or decoded.
inline EVP_PKEY* publicKeyOf(const std::string& keyFile) {
    static std::string keptPem;
    static std::unique_ptr<EVP_PKEY, PkeyFree> kept;
    std::ifstream in(keyFile, std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        return nullptr;
    }
    if (!kept || pem != keptPem) {
        const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        kept.reset(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        keptPem = pem;
    }
    return kept.get();
}

// True when the base64 sign (line breaks allowed) recovers to digest under the key in keyFile (PKCS #1 v1.5).
inline bool signMatches(std::string_view sign, const std::string& keyFile, std::string_view digest) {
    std::string packed;
    packed.reserve(sign.size());
    for (const char c : sign) {
        if (c != '\n' && c != '\r') {
            packed += c;
        }
    }
    std::vector<unsigned char> signature(packed.size());
    const int decoded = EVP_DecodeBlock(signature.data(), reinterpret_cast<const unsigned char*>(packed.data()),
                                        static_cast<int>(packed.size()));
    if (decoded <= 0) {
        return false;
    }
    auto length = static_cast<std::size_t>(decoded);
    for (std::size_t i = packed.size(); i > 0 && packed[i - 1] == '=' && length > 0; --i) {
        --length;
    }
    EVP_PKEY* const key = publicKeyOf(keyFile);
    const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> context(key ? EVP_PKEY_CTX_new(key, nullptr) : nullptr);
    std::vector<unsigned char> recovered(length);
    std::size_t recoveredLength = recovered.size();
    return context && EVP_PKEY_verify_recover_init(context.get()) > 0 &&
           EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) > 0 &&
           EVP_PKEY_verify_recover(context.get(), recovered.data(), &recoveredLength, signature.data(), length) > 0 &&
           std::string_view(reinterpret_cast<const char*>(recovered.data()), recoveredLength) == digest;
}

} // namespace tovra::bench
