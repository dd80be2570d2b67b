#pragma once

// Owning handles for the OpenSSL objects the cipher, the key generator and their tests create. An internal
// header: the project's public headers never include OpenSSL.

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

using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using KeyContextPtr = std::unique_ptr<EVP_PKEY_CTX, KeyContextFree>;

} // namespace tovra
