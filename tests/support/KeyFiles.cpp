#include "tests/support/KeyFiles.h"

#include "crypto/RSAOpenSSL.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <utility>

namespace tovra::test {

const RsaKeyPair& testKeyPair(int bits, int variant) {
    static std::mutex mutex;
    static std::map<std::pair<int, int>, RsaKeyPair> pairs;
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(bits, variant);
    auto found = pairs.find(key);
    if (found == pairs.end()) {
        found = pairs.emplace(key, generateRsaKeyPair(bits)).first;
    }
    return found->second;
}

KeyFiles writeKeyFiles(const TempDir& dir, int bits, int variant, const std::string& subfolder) {
    const RsaKeyPair& pair = testKeyPair(bits, variant);
    const std::string prefix = subfolder.empty() ? std::string() : subfolder + "/";
    return {dir.write(prefix + "public.pem", pair.publicPem), dir.write(prefix + "private.pem", pair.privatePem)};
}

std::string publicEncrypt(const std::filesystem::path& publicKey, const std::string& plain) {
    const TRSAOpenSSL cipher(publicKey.string(), "");
    TRSAData data;
    data.DecryptedData = plain;
    cipher.PublickEncrypt(data);
    EXPECT_EQ(data.ErrorResult, 0) << data.ErrorMessage;
    return data.CryptedData;
}

std::string publicDecrypt(const std::filesystem::path& publicKey, const std::string& crypted) {
    const TRSAOpenSSL cipher(publicKey.string(), "");
    TRSAData data;
    data.CryptedData = crypted;
    cipher.PublicDecrypt(data);
    EXPECT_EQ(data.ErrorResult, 0) << data.ErrorMessage;
    return data.DecryptedData;
}

} // namespace tovra::test
