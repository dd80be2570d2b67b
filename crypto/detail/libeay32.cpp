// The crypto library's set-up, under the names (libeay32, "libeay32.dll not loaded") that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#include "crypto/detail/libeay32.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace tovra {

void AddAllAlgorithms() {
    // The program is built against OpenSSL 3 and relies on its EVP calls; an older runtime found by the loader
    // would not have them in the form used here.
    if ((OpenSSL_version_num() >> 28) < 3) {
        throw std::runtime_error("libeay32.dll not loaded");
    }
    // OpenSSL 3 registers its algorithms by itself; this makes sure it has done so, error texts included, so that
    // a failure is reported here rather than as a puzzling error in the middle of an operation. Repeated calls
    // are cheap.
    if (OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                                OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                            nullptr) != 1) {
        throw std::runtime_error("OpenSSL_add_all_algorithms procedure not defined in libeay32.dll");
    }
}

} // namespace tovra
