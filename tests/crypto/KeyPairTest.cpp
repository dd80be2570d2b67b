#include "crypto/KeyPair.h"

#include "tests/crypto/KeyTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/KeyFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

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

TEST(KeyPair, PublicKeyOfAPrivateKeyIsItsPairsPublicKey) {
    const RsaKeyPair& pair = test::testKeyPair(2048);
    EXPECT_EQ(rsaPublicPemOf(pair.privatePem), pair.publicPem);
    EXPECT_EQ(rsaPublicPemOf(test::testKeyPair(2048, 1).privatePem), test::testKeyPair(2048, 1).publicPem);
}

struct NoPrivateKey {
    const char* name;
    std::string (*text)();
};

void PrintTo(const NoPrivateKey& c, std::ostream* out) {
    *out << c.name;
}

const NoPrivateKey kNoPrivateKeys[] = {
    {"Empty", [] { return std::string(); }},
    {"NotPem", [] { return std::string("just some text\n"); }},
    {"PublicKey", [] { return test::testKeyPair(2048).publicPem; }},
    {"TruncatedPem", [] { return test::testKeyPair(2048).privatePem.substr(0, 200); }},
    {"EcPrivateKey", [] { return test::ecPrivateKeyPem(); }},
    // Refused, never asked for on the terminal, where a program without a console would hang.
    {"PassPhraseProtected", [] { return test::protectedPrivateKeyPem(); }},
};

class KeyPairWithoutPrivateKey : public ::testing::TestWithParam<NoPrivateKey> {};

INSTANTIATE_TEST_SUITE_P(Texts, KeyPairWithoutPrivateKey, ::testing::ValuesIn(kNoPrivateKeys), test::CaseName());

// The refusal's reasons are not left queued, where they would pass for a later operation's on the same thread.
TEST_P(KeyPairWithoutPrivateKey, HasNoPublicKeyAndLeavesNoErrorsBehind) {
    const std::string text = GetParam().text();
    ERR_clear_error();
    EXPECT_EQ(rsaPublicPemOf(text), std::nullopt);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

} // namespace
} // namespace tovra
