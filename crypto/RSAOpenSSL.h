// The key-file cipher, under the names (TRSAOpenSSL, PublickEncrypt) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tovra {

// The caller's record for one cipher operation. Byte strings throughout.
struct TRSAData {
    std::string DecryptedData;    // plain bytes: input of the encryptions, output of the decryptions
    std::string CryptedData;      // Base64 text in 64-character lines, each ended by a line feed
    std::int32_t ErrorResult = 0; // 0 after success, -1 after failure
    // After success the operation's success text; after failure the crypto library's error texts, one line each,
    // appended to what was there.
    std::string ErrorMessage;
};

// RSA with PKCS #1 v1.5 padding on keys read from PEM files, anew at every operation, so a replaced or removed
// key file takes effect at the next operation. Decoding a key costs far more than the operation itself, so the
// key last decoded from each file is kept and reused while the file still holds exactly the same bytes. Outcomes
// are reported in the record; only a crypto library that cannot be initialised throws (std::runtime_error).
// Operations on one instance may run on several threads at once; copies share the kept keys.
class TRSAOpenSSL {
public:
    // Either path may be empty; no file is opened here.
    TRSAOpenSSL(std::string aPathToPublickKey, std::string aPathToPrivateKey);

    void PublickEncrypt(TRSAData& aRSAData) const;
    void PrivateDecrypt(TRSAData& aRSAData) const;
    void PrivateEncrypt(TRSAData& aRSAData) const;
    void PublicDecrypt(TRSAData& aRSAData) const;

    const std::string& PublicKeyPath() const { return fPublicKeyPath; }
    const std::string& PrivateKeyPath() const { return fPrivateKeyPath; }

private:
    std::string fPublicKeyPath;
    std::string fPrivateKeyPath;

    struct KeyCache;
    std::shared_ptr<KeyCache> fKeyCache;
};

} // namespace tovra
