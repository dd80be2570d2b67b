#pragma once

// Owning handles for every OpenSSL object the program creates: the cipher's and the key generator's keys and
// BIOs, and the digest the payment calls are signed with. An internal header of this library: the project's public
// headers never include OpenSSL, and no other library of the program creates OpenSSL objects.

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace tovra {

struct BioFree {
    // Frees a whole chain, so that a filter pushed onto its sink takes the sink along.
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;
using DigestPtr = std::unique_ptr<EVP_MD, DigestFree>;
using DigestContextPtr = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

} // namespace tovra
