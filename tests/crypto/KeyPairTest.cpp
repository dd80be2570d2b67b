#include "crypto/KeyPair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tovra {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(KeyPair, GivesSubjectPublicKeyInfoAndUnencryptedPkcs8) {
    const RsaKeyPair pair = generateRsaKeyPair(1024);
    EXPECT_THAT(pair.publicPem, StartsWith("-----BEGIN PUBLIC KEY-----\n"));
    EXPECT_THAT(pair.publicPem, HasSubstr("-----END PUBLIC KEY-----\n"));
    EXPECT_THAT(pair.privatePem, StartsWith("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_NE(generateRsaKeyPair(1024).publicPem, pair.publicPem);
}

TEST(KeyPair, RefusesASizeTheLibraryWillNotMake) {
    EXPECT_THROW(generateRsaKeyPair(128), std::runtime_error);
}

} // namespace
} // namespace tovra
