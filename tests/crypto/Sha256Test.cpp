#include "crypto/Sha256.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tovra {
namespace {

struct EncodingCase {
    const char* name;
    std::string bytes;
    const char* expected;
};

void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << c.name;
}

class Base64Text : public testing::TestWithParam<EncodingCase> {};

// RFC 4648's examples, and bytes no text holds: one line, padded, whatever the bytes.
TEST_P(Base64Text, EncodesTheBytesOnOnePaddedLine) {
    EXPECT_EQ(base64(GetParam().bytes), GetParam().expected);
}

const EncodingCase kBase64[] = {
    {"Empty", "", ""},
    {"OneByte", "f", "Zg=="},
    {"TwoBytes", "fo", "Zm8="},
    {"ThreeBytes", "foo", "Zm9v"},
    {"FourBytes", "foob", "Zm9vYg=="},
    {"FiveBytes", "fooba", "Zm9vYmE="},
    {"SixBytes", "foobar", "Zm9vYmFy"},
    {"ZeroAndHighBytes", std::string("\0\xff\xfe\x80", 4), "AP/+gA=="},
    {"LongerThanAPemLine", std::string(60, 'a'),
     "YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Base64Text, testing::ValuesIn(kBase64), test::CaseName());

class Sha256Digest : public testing::TestWithParam<EncodingCase> {};

// The digest's 32 bytes, shown here in Base64 as a Content-Security-Policy source carries them.
TEST_P(Sha256Digest, DigestsTheBytesAsTheyStand) {
    const std::string digest = sha256(GetParam().bytes);
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_EQ(base64(digest), GetParam().expected);
}

const EncodingCase kSha256[] = {
    {"Empty", "", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
    {"Ascii", "abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
    {"ZeroAndHighBytes", std::string("a\0b\xff\x80", 5), "ZgHjJJF9bVv21cVfHv0P71A1N+FWJcKEsVg112GzADg="},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Sha256Digest, testing::ValuesIn(kSha256), test::CaseName());

} // namespace
} // namespace tovra
