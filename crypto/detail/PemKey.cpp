#include "crypto/detail/PemKey.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <climits>

namespace tovra {
namespace {

int refusePassPhrase(char*, int, int, void*) {
    return -1;
}

} // namespace

KeyPtr decodeRsaKey(std::string_view pem, KeyKind kind) {
    if (pem.size() > INT_MAX) {
        ERR_raise(ERR_LIB_PEM, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    const BioPtr memory(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!memory) {
        return nullptr;
    }
    KeyPtr key(kind == KeyKind::Public ? PEM_read_bio_PUBKEY(memory.get(), nullptr, refusePassPhrase, nullptr)
                                       : PEM_read_bio_PrivateKey(memory.get(), nullptr, refusePassPhrase, nullptr));
    if (key && EVP_PKEY_is_a(key.get(), "RSA") != 1) {
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
        return nullptr;
    }
    return key;
}

} // namespace tovra
