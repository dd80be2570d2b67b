// The key-file cipher, under the names (TRSAOpenSSL, PublickEncrypt) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#include "crypto/RSAOpenSSL.h"

#include "crypto/detail/OpenSslHandles.h"
#include "crypto/detail/PemKey.h"
#include "crypto/detail/libeay32.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovra {

namespace {

constexpr const char* kEncryptedText = "String has been crypted, then base64 encoded.\n";
constexpr const char* kDecryptedText = "Base64 has been decoded and decrypted\n";

// Appends the thread's queued library errors, oldest first, one line each. The first code is appended even
// when it is zero, so a failure never leaves the message without a line.
void appendLibraryErrors(std::string& message) {
    unsigned long code = ERR_get_error();
    do {
        std::array<char, 256> text{};
        ERR_error_string_n(code, text.data(), text.size());
        message += text.data();
        message += '\n';
        code = ERR_get_error();
    } while (code != 0);
}

void fail(TRSAData& data) {
    data.ErrorResult = -1;
    appendLibraryErrors(data.ErrorMessage);
}

const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

// A byte buffer that is wiped when it is given up: a private key file's text is as secret as the key.
class WipedBytes {
public:
    WipedBytes() = default;
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    WipedBytes(WipedBytes&& other) noexcept : fBytes(std::move(other.fBytes)) { other.fBytes.clear(); }
    WipedBytes& operator=(WipedBytes&& other) noexcept {
        if (this != &other) {
            wipe();
            fBytes = std::move(other.fBytes);
            other.fBytes.clear();
        }
        return *this;
    }
    ~WipedBytes() { wipe(); }

    const std::string& bytes() const { return fBytes; }

    // Appends without leaving an unwiped copy behind when the buffer has to grow.
    void append(const char* data, std::size_t count) {
        if (fBytes.size() + count > fBytes.capacity()) {
            std::string grown;
            grown.reserve(std::max<std::size_t>(2 * fBytes.capacity(), fBytes.size() + count));
            grown = fBytes;
            wipe();
            fBytes = std::move(grown);
        }
        fBytes.append(data, count);
    }

private:
    void wipe() {
        if (!fBytes.empty()) {
            OPENSSL_cleanse(fBytes.data(), fBytes.size());
        }
        fBytes.clear();
    }

    std::string fBytes;
};

// The whole key file; empty, with the reason queued, when it cannot be opened or read.
std::optional<WipedBytes> readKeyFile(const std::string& path) {
    const BioPtr file(BIO_new_file(path.c_str(), "rb"));
    if (!file) {
        return std::nullopt;
    }
    WipedBytes content;
    std::array<char, 4096> chunk{};
    for (;;) {
        const int read = BIO_read(file.get(), chunk.data(), static_cast<int>(chunk.size()));
        if (read == 0) {
            break;
        }
        if (read < 0) {
            OPENSSL_cleanse(chunk.data(), chunk.size());
            return std::nullopt;
        }
        content.append(chunk.data(), static_cast<std::size_t>(read));
    }
    OPENSSL_cleanse(chunk.data(), chunk.size());
    return content;
}

// The text last read from one key file and the key decoded from it.
struct KeptKey {
    WipedBytes pem;
    KeyPtr key;
};

KeyPtr shareKey(EVP_PKEY* key) {
    if (EVP_PKEY_up_ref(key) != 1) {
        return nullptr;
    }
    return KeyPtr(key);
}

} // namespace

struct TRSAOpenSSL::KeyCache {
    std::mutex mutex;
    KeptKey publicKey;
    KeptKey privateKey;
};

namespace {

// Reads the key file anew, so a replaced or removed file takes effect at this very operation; only the decoding
// is skipped when the file holds the same bytes as when its key was last decoded. Null, with the reason queued,
// when the file cannot be read, holds no key of the expected kind, or the key is not an RSA key.
KeyPtr loadKey(const std::string& path, KeyKind kind, std::mutex& mutex, KeptKey& kept) {
    std::optional<WipedBytes> content = readKeyFile(path);
    if (!content) {
        return nullptr;
    }
    {
        const std::lock_guard lock(mutex);
        if (kept.key && kept.pem.bytes() == content->bytes()) {
            return shareKey(kept.key.get());
        }
    }
    KeyPtr key = decodeRsaKey(content->bytes(), kind);
    if (!key) {
        return nullptr;
    }
    KeyPtr share = shareKey(key.get());
    if (share) {
        const std::lock_guard lock(mutex);
        kept.pem = std::move(*content);
        kept.key = std::move(share);
    }
    return key;
}

// A context for the key's own RSA operations with PKCS #1 v1.5 padding; null with the reason queued.
KeyContextPtr openContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
    KeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context || init(context.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        return nullptr;
    }
    return context;
}

// Standard Base64 in 64-character lines, each ended by a line feed, the last one too: the layout peers expect.
bool encodeBase64(const std::string& bytes, std::string& text) {
    BioPtr chain(BIO_new(BIO_f_base64()));
    BioPtr memory(BIO_new(BIO_s_mem()));
    if (!chain || !memory || bytes.size() > INT_MAX) {
        return false;
    }
    BIO_push(chain.get(), memory.release());
    const int size = static_cast<int>(bytes.size());
    if (BIO_write(chain.get(), bytes.data(), size) != size || BIO_flush(chain.get()) != 1) {
        return false;
    }
    char* start = nullptr;
    const long count = BIO_get_mem_data(chain.get(), &start);
    if (count < 0 || (count > 0 && start == nullptr)) {
        return false;
    }
    text.assign(start, static_cast<std::size_t>(count));
    return true;
}

// Decodes at most `limit` bytes; decoded bytes beyond it are ignored. False when the text does not decode to
// `limit` bytes, with the reason queued.
bool decodeBase64(const std::string& text, std::size_t limit, std::string& bytes) {
    // The line-mode filter wants lines ended by bare line feeds: OpenSSL 3.0 decodes a text whose only line has
    // no line feed to nothing. Texts that went through a mail client or a Windows editor, or were joined into one
    // line, still carry a valid cipher text.
    std::string lines;
    lines.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines += text[i];
    }
    if (!lines.empty() && lines.back() != '\n') {
        lines += '\n';
    }
    if (lines.size() > INT_MAX || limit > INT_MAX) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return false;
    }
    BioPtr chain(BIO_new(BIO_f_base64()));
    BioPtr memory(BIO_new_mem_buf(lines.data(), static_cast<int>(lines.size())));
    if (!chain || !memory) {
        return false;
    }
    BIO_push(chain.get(), memory.release());

    std::string decoded(limit, '\0');
    std::size_t count = 0;
    while (count < limit) {
        const int read = BIO_read(chain.get(), decoded.data() + count, static_cast<int>(limit - count));
        if (read <= 0) {
            break;
        }
        count += static_cast<std::size_t>(read);
    }
    // A cipher text always has the key's size; a shorter one is truncated or not Base64 at all. Judged here
    // rather than by the RSA step, which would take a short input as a smaller number.
    if (count != limit) {
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL);
        return false;
    }
    bytes = std::move(decoded);
    return true;
}

// One operation's key, read anew from its file, and a PKCS #1 v1.5 context on it.
struct Operation {
    KeyPtr key;
    KeyContextPtr context;
    std::size_t size = 0; // the key's size in bytes: the length of every cipher text
};

// Empty, with the reason queued, when the key cannot be read or the context not set up.
std::optional<Operation> prepare(const std::string& path, KeyKind kind, int (*init)(EVP_PKEY_CTX*), std::mutex& mutex,
                                 KeptKey& kept) {
    AddAllAlgorithms();
    // Errors left on this thread by the HTTPS layer are not this operation's.
    ERR_clear_error();
    Operation operation;
    operation.key = loadKey(path, kind, mutex, kept);
    if (!operation.key) {
        return std::nullopt;
    }
    operation.context = openContext(operation.key.get(), init);
    const int size = EVP_PKEY_get_size(operation.key.get());
    if (!operation.context || size <= 0) {
        return std::nullopt;
    }
    operation.size = static_cast<std::size_t>(size);
    return operation;
}

void encrypt(const std::string& path, KeyKind kind, std::mutex& mutex, KeptKey& kept, TRSAData& data) {
    // Signing without a digest pads with PKCS #1 type 1 and applies the private key: the same bytes as the
    // classic private-key encryption that peers verify.
    const std::optional<Operation> operation =
        prepare(path, kind, kind == KeyKind::Public ? EVP_PKEY_encrypt_init : EVP_PKEY_sign_init, mutex, kept);
    if (!operation) {
        fail(data);
        return;
    }
    EVP_PKEY_CTX* context = operation->context.get();
    std::string cipher(operation->size, '\0');
    std::size_t length = cipher.size();
    const std::string& plain = data.DecryptedData;
    const int result = kind == KeyKind::Public
                           ? EVP_PKEY_encrypt(context, bytesOf(cipher), &length, bytesOf(plain), plain.size())
                           : EVP_PKEY_sign(context, bytesOf(cipher), &length, bytesOf(plain), plain.size());
    std::string text;
    if (result <= 0 || !encodeBase64(cipher.substr(0, length), text)) {
        fail(data);
        return;
    }
    data.CryptedData = std::move(text);
    data.ErrorResult = 0;
    data.ErrorMessage = kEncryptedText;
}

void decrypt(const std::string& path, KeyKind kind, std::mutex& mutex, KeptKey& kept, TRSAData& data) {
    const std::optional<Operation> operation = prepare(
        path, kind, kind == KeyKind::Private ? EVP_PKEY_decrypt_init : EVP_PKEY_verify_recover_init, mutex, kept);
    std::string cipher;
    if (!operation || !decodeBase64(data.CryptedData, operation->size, cipher)) {
        fail(data);
        return;
    }
    EVP_PKEY_CTX* context = operation->context.get();
    std::string plain(cipher.size(), '\0');
    std::size_t length = plain.size();
    const int result = kind == KeyKind::Private
                           ? EVP_PKEY_decrypt(context, bytesOf(plain), &length, bytesOf(cipher), cipher.size())
                           : EVP_PKEY_verify_recover(context, bytesOf(plain), &length, bytesOf(cipher), cipher.size());
    // An empty message is a valid result: it is what an empty input encrypts to.
    if (result <= 0) {
        fail(data);
        return;
    }
    plain.resize(length);
    data.DecryptedData = std::move(plain);
    data.ErrorResult = 0;
    data.ErrorMessage = kDecryptedText;
}

} // namespace

TRSAOpenSSL::TRSAOpenSSL(std::string aPathToPublickKey, std::string aPathToPrivateKey)
    : fPublicKeyPath(std::move(aPathToPublickKey)), fPrivateKeyPath(std::move(aPathToPrivateKey)),
      fKeyCache(std::make_shared<KeyCache>()) {
    AddAllAlgorithms();
}

void TRSAOpenSSL::PublickEncrypt(TRSAData& aRSAData) const {
    encrypt(fPublicKeyPath, KeyKind::Public, fKeyCache->mutex, fKeyCache->publicKey, aRSAData);
}
void TRSAOpenSSL::PrivateEncrypt(TRSAData& aRSAData) const {
    encrypt(fPrivateKeyPath, KeyKind::Private, fKeyCache->mutex, fKeyCache->privateKey, aRSAData);
}
void TRSAOpenSSL::PublicDecrypt(TRSAData& aRSAData) const {
    decrypt(fPublicKeyPath, KeyKind::Public, fKeyCache->mutex, fKeyCache->publicKey, aRSAData);
}
void TRSAOpenSSL::PrivateDecrypt(TRSAData& aRSAData) const {
    decrypt(fPrivateKeyPath, KeyKind::Private, fKeyCache->mutex, fKeyCache->privateKey, aRSAData);
}

} // namespace tovra
