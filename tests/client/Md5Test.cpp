#include "client/uJSONRequester.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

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
    {"AsciiLongerThanAWord", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    {"CyrillicAsQuestionMarks", "Привет", "df64dc2eb4a0b85091dd31eb4923eaac"},                   // = md5("??????")
    {"OutsideTheBmpAsTwoQuestionMarks", "\xF0\x9F\x98\x80", "ea03fcb8c47822bce772cf6c07d0ebbb"}, // = md5("??")
    {"InvalidByteAsOneQuestionMark",
     "a\xFF"
     "b",
     "0166d849f21a9d699d896ea2a79a375f"}, // = md5("a?b")
    // Two- and three-byte characters amid ASCII, as a signed Prepare text carries them.
    {"MixedTextAsQuestionMarks", "123;Сценарий é;5=−71;",
     "4a43630c9b8ef068b18463314894f989"}, // = md5("123;???????? ?;5=?71;")
};

INSTANTIATE_TEST_SUITE_P(Texts, Md5, testing::ValuesIn(kDigests), test::CaseName());

// ASCII is taken over in runs of whole words; a character of another kind at any place in or between them, and
// several in a row, still count as their question marks.
TEST(Md5Digest, NonAsciiCharactersAnywhereInALongTextHashLikeQuestionMarks) {
    const std::string ascii = "0123456789;abcdefghij=klmnopqrst;";
    for (std::size_t at = 0; at <= ascii.size(); ++at) {
        SCOPED_TRACE(at);
        const std::string head = ascii.substr(0, at);
        const std::string tail = ascii.substr(at);
        EXPECT_EQ(TTovraRequester::md5(head + "é" + tail), TTovraRequester::md5(head + "?" + tail));
        EXPECT_EQ(TTovraRequester::md5(head + "Жé\xF0\x9F\x98\x80\xFF" + tail),
                  TTovraRequester::md5(head + "?????" + tail));
        EXPECT_EQ(TTovraRequester::md5(ascii + head + "я"), TTovraRequester::md5(ascii + head + "?"));
    }
}

} // namespace
} // namespace tovra
