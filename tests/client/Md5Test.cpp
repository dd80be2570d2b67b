#include "client/uJSONRequester.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct DigestCase {
    const char* name;
    const char* text;
    const char* digest;
};

void PrintTo(const DigestCase& c, std::ostream* out) {
    *out << c.name;
}

class Md5 : public testing::TestWithParam<DigestCase> {};

TEST_P(Md5, HashesOneByteForEachUtf16CodeUnit) {
    EXPECT_EQ(TTovraRequester::md5(GetParam().text), GetParam().digest);
}

const DigestCase kDigests[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"Ascii", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"CyrillicAsQuestionMarks", "Привет", "df64dc2eb4a0b85091dd31eb4923eaac"},                   // = md5("??????")
    {"OutsideTheBmpAsTwoQuestionMarks", "\xF0\x9F\x98\x80", "ea03fcb8c47822bce772cf6c07d0ebbb"}, // = md5("??")
    {"InvalidByteAsOneQuestionMark",
     "a\xFF"
     "b",
     "0166d849f21a9d699d896ea2a79a375f"}, // = md5("a?b")
};

INSTANTIATE_TEST_SUITE_P(Texts, Md5, testing::ValuesIn(kDigests), test::CaseName());

TEST(Md5Digest, NonAsciiCharactersHashLikeQuestionMarks) {
    EXPECT_EQ(TTovraRequester::md5("123;Сценарий é;5=−71;"), TTovraRequester::md5("123;???????? ?;5=?71;"));
    EXPECT_NE(TTovraRequester::md5("a"), TTovraRequester::md5("b"));
}

} // namespace
} // namespace tovra
