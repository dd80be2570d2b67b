#include "crypto/Md5.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tovra {
namespace {

struct DigestCase {
    const char* name;
    std::string bytes;
    const char* digest;
};

void PrintTo(const DigestCase& c, std::ostream* out) {
    *out << c.name;
}

class Md5Hex : public testing::TestWithParam<DigestCase> {};

// The bytes are digested as they stand: what a text's characters become is the caller's business.
TEST_P(Md5Hex, DigestsTheBytesAsTheyStand) {
    EXPECT_EQ(md5Hex(GetParam().bytes), GetParam().digest);
}

const DigestCase kDigests[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"Ascii", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"ZeroAndHighBytes", std::string("a\0b\xff\x80", 5), "26394b457eab9c7312ccb32af5e86600"},
    {"Utf8Bytes", "Привет", "8a669e9418750c81ab90ae159a8ec410"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, Md5Hex, testing::ValuesIn(kDigests), test::CaseName());

} // namespace
} // namespace tovra
