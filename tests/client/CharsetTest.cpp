#include "client/Charset.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace tovra {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    const char* name;
    const char* contentType;
    std::string body;
    std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodeBody : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBody, GivesUtf8) {
    EXPECT_EQ(decodeBody(GetParam().body, GetParam().contentType), GetParam().text);
}

const std::string kReplacement = "\xEF\xBF\xBD";

const DecodeCase kCases[] = {
    // The charset parameter
    {"Utf8", "text/plain; charset=utf-8", "Ок", "Ок"},
    {"Utf8UpperCaseAndQuoted", "text/plain;Charset=\"UTF-8\"", "Ок", "Ок"},
    {"Windows1251", "text/plain; charset=windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
    {"Cp1251Alias", "text/html; charset=cp1251", "\xC4\xE0", "Да"},
    {"Latin1", "text/plain; charset=ISO-8859-1", "caf\xE9", "café"},
    {"Utf16Le", "text/plain; charset=utf-16le", "\x1E\x04\x3A\x04"s, "Ок"},
    {"Utf16Be", "text/plain; charset=UTF-16BE", "\x04\x1E\x04\x3A"s, "Ок"},
    {"Utf16WithByteOrderMark", "text/plain; charset=utf-16", "\xFF\xFE\x1E\x04\x3A\x04"s, "Ок"},
    {"Utf16SurrogatePair", "text/plain; charset=utf-16le", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
    // No character set, or one that is not known: byte for byte
    {"NoCharset", "text/plain", "\xC0\xE9", "Àé"},
    {"NoContentType", "", "\xC0\xE9", "Àé"},
    {"UnknownCharset", "text/plain; charset=x-no-such-set", "\xC0\xE9", "Àé"},
    {"CharsetWithConversionFlags", "text/plain; charset=utf-8//IGNORE", "\xC0\xE9", "Àé"},
    // JSON is UTF-8 unless it says otherwise
    {"JsonWithoutCharset", "application/json", "{\"a\":\"Ок\"}", "{\"a\":\"Ок\"}"},
    {"JsonSuffixWithoutCharset", "application/problem+json", "\"Ок\"", "\"Ок\""},
    {"JsonWithCharset", "application/json; charset=windows-1251", "\"\xC4\xE0\"", "\"Да\""},
    // XML: the document decides
    {"XmlWithoutDeclarationIsUtf8", "text/xml; charset=windows-1251", "<a>Ок</a>", "<a>Ок</a>"},
    {"XmlDeclaresItsEncoding", "application/xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC4\xE0</a>",
     "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>Да</a>"},
    {"XmlDeclarationInSingleQuotes", "text/xml", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
     "<?xml version='1.0' encoding='ISO-8859-1'?><a>é</a>"},
    {"XmlDeclarationWithoutEncoding", "text/xml", "<?xml version=\"1.0\"?><a>Ок</a>",
     "<?xml version=\"1.0\"?><a>Ок</a>"},
    {"XmlUnknownEncodingIsByteForByte", "text/xml", "<?xml version=\"1.0\" encoding=\"x-none\"?>\xE9",
     "<?xml version=\"1.0\" encoding=\"x-none\"?>é"},
    {"XmlUtf8ByteOrderMarkIsDropped", "application/rss+xml", "\xEF\xBB\xBF<a>Ок</a>", "<a>Ок</a>"},
    {"XmlUtf16LeByteOrderMark", "text/xml", "\xFF\xFE<\0a\0/\0>\0"s, "<a/>"},
    {"XmlUtf32LeByteOrderMarkIsNotTakenForUtf16", "text/xml", "\xFF\xFE\0\0<\0\0\0a\0\0\0/\0\0\0>\0\0\0"s, "<a/>"},
    {"XmlUtf16BeWithoutByteOrderMark", "text/xml", "\0<\0?\0x\0m\0l\0?\0>"s, "<?xml?>"},
    // Malformed input
    {"Utf8InvalidByte", "text/plain; charset=utf-8",
     "a\xFF"
     "b",
     "a" + kReplacement + "b"},
    {"Utf8OverlongForm", "text/plain; charset=utf-8", "\xC0\xAF", kReplacement + kReplacement},
    {"Utf8Surrogate", "application/json", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
    {"Utf8CutShort", "text/plain; charset=utf-8", "Ок\xE2\x82", "Ок" + kReplacement + kReplacement},
    {"Windows1251UndefinedByte", "text/plain; charset=windows-1251", "\xC4\x98\xE0", "Д" + kReplacement + "а"},
    {"Utf16OddLength", "text/plain; charset=utf-16le", "A\0B"s, "A" + kReplacement},
    {"Utf16LoneSurrogate", "text/plain; charset=utf-16le",
     "\x00\xD8"
     "A\0"s,
     kReplacement + "A"},
    // A refused code unit is stepped over whole, also where the charset's name does not say its size.
    {"Ucs2AliasLoneSurrogate", "text/plain; charset=UNICODELITTLE",
     "\x00\xD8"
     "A\0"s,
     kReplacement + "A"},
    // Bad bytes after a run of ASCII longer than a machine word, and right at the end of one.
    {"Utf8InvalidByteAfterLongAsciiRun", "application/json", "abcdefghijklmno\xFFpqrstuvwxyz",
     "abcdefghijklmno" + kReplacement + "pqrstuvwxyz"},
    {"Utf8CutShortAfterLongAsciiRun", "application/json", "abcdefgh\xD0", "abcdefgh" + kReplacement},
    {"Utf8AboveTheLastCodePoint", "text/plain; charset=utf-8", "\xF4\x90\x80\x80",
     kReplacement + kReplacement + kReplacement + kReplacement},
};

TEST_P(DecodeBody, GivesTheSameTextFromAnOwnedBody) {
    EXPECT_EQ(decodeOwnedBody(GetParam().body, GetParam().contentType), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DecodeBody, testing::ValuesIn(kCases), test::CaseName());

TEST(DecodeOwnedBody, ReturnsAValidUtf8BodyWithoutACopy) {
    for (const char* contentType : {"application/json", "text/xml", "text/plain; charset=UTF-8"}) {
        std::string body = "<a>" + std::string(1000, 'x') + "Оплата</a>";
        const char* const buffer = body.data();
        const std::string text = decodeOwnedBody(std::move(body), contentType);
        EXPECT_EQ(text.data(), buffer) << contentType;
    }
}

TEST(DecodeLargeBody, ConvertsPastTheConvertersChunk) {
    const std::string body(100'000, '\xC4');
    std::string expected;
    for (int i = 0; i < 100'000; ++i) {
        expected += "Д";
    }
    EXPECT_EQ(decodeBody(body, "text/plain; charset=windows-1251"), expected);
}

// glibc converts the UCS-4 family's code units above U+10FFFF into the old four-, five- and six-byte forms, which
// are no UTF-8; each of those and each code unit iconv refuses becomes one U+FFFD.
std::string charsetCaseName(const testing::TestParamInfo<const char*>& param) {
    std::string name;
    for (const char c : std::string(param.param)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class DecodeUcs4 : public testing::TestWithParam<const char*> {};

TEST_P(DecodeUcs4, GivesValidUtf8WhateverTheCodeUnits) {
    const std::string name = GetParam();
    const bool littleEndian = name == "UCS-4LE";
    const bool hostOrder = name == "WCHAR_T";
    const char32_t units[] = {0x41,       0x110000,   0x1FFFFF, 0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF,
                              0x80000000, 0xFFFFFFFF, 0xD800,   0x42,     0x430,     0x1F600};
    std::string body;
    for (const char32_t unit : units) {
        char bytes[4];
        if (hostOrder) {
            std::memcpy(bytes, &unit, sizeof bytes);
        } else {
            for (int i = 0; i < 4; ++i) {
                const int shift = littleEndian ? 8 * i : 8 * (3 - i);
                bytes[i] = static_cast<char>((unit >> shift) & 0xFFu);
            }
        }
        body.append(bytes, sizeof bytes);
    }

    const std::string text = decodeBody(body, "text/plain; charset=" + name);

    EXPECT_TRUE(isValidUtf8(text));
    std::string replacements;
    for (int i = 0; i < 9; ++i) {
        replacements += kReplacement;
    }
    EXPECT_EQ(text, "A" + replacements + "Bа\xF0\x9F\x98\x80");
}

INSTANTIATE_TEST_SUITE_P(Names, DecodeUcs4,
                         testing::Values("UCS-4", "UCS4", "csUCS4", "UCS-4BE", "UCS-4LE", "ISO-10646", "10646-1:1993",
                                         "WCHAR_T"),
                         charsetCaseName);

struct ValidityCase {
    const char* name;
    std::string text;
    bool valid;
};

void PrintTo(const ValidityCase& c, std::ostream* out) {
    *out << c.name;
}

class Utf8Validity : public testing::TestWithParam<ValidityCase> {};

TEST_P(Utf8Validity, AgreesWithTheCodePointReader) {
    EXPECT_EQ(isValidUtf8(GetParam().text), GetParam().valid);
    bool readsWhole = true;
    for (std::size_t pos = 0; pos < GetParam().text.size();) {
        if (nextCodePoint(GetParam().text, pos) == kInvalidUtf8) {
            readsWhole = false;
        }
    }
    EXPECT_EQ(readsWhole, GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Validity,
    testing::Values(ValidityCase{"Empty", "", true}, ValidityCase{"LongAscii", "0123456789abcdefghijklmnop", true},
                    ValidityCase{"NulBytes", "\0\0\0\0\0\0\0\0\0"s, true},
                    ValidityCase{"EveryLength", "a\xD0\x9E\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
                    ValidityCase{"CyrillicLongerThanAWord", "Оплата заказа прошла успешно", true},
                    ValidityCase{"ContinuationAlone", "abcdefgh\x80", false},
                    ValidityCase{"Overlong", "\xE0\x80\xAF", false}, ValidityCase{"Surrogate", "\xED\xB0\x80", false},
                    ValidityCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", false},
                    ValidityCase{"OldFiveByteForm", "\xF8\x88\x80\x80\x80", false},
                    ValidityCase{"OldSixByteForm", "\xFD\xBF\xBF\xBF\xBF\xBF", false},
                    ValidityCase{"CutShortAtTheEnd", "0123456789\xF0\x9F\x98", false},
                    ValidityCase{"BadByteInsideAWord",
                                 "abc\xFF"
                                 "defghijk",
                                 false}),
    test::CaseName());

// ASCII is stepped over in blocks; whichever place in a block the first other byte takes, it is found and judged.
TEST(Utf8ValidityInRuns, JudgesTheFirstOtherByteWhereverItStands) {
    constexpr std::size_t kRun = 40;
    for (std::size_t pos = 0; pos < kRun; ++pos) {
        SCOPED_TRACE("at " + std::to_string(pos));
        std::string text(kRun, 'a');
        EXPECT_TRUE(isValidUtf8(std::string(text).insert(pos, "Ж")));
        EXPECT_TRUE(isValidUtf8(std::string(text).insert(pos, "\xF0\x9F\x98\x80")));
        EXPECT_FALSE(isValidUtf8(std::string(text).insert(pos, "\x80")));
        EXPECT_FALSE(isValidUtf8(std::string(text).insert(pos, "\xC1\xBF")));
        EXPECT_FALSE(isValidUtf8(text.substr(0, pos) + "\xD0"));
        text[pos] = '\xFF';
        EXPECT_FALSE(isValidUtf8(text));
    }
}

TEST(Utf8CharacterCount, CountsCodePointsNotBytes) {
    EXPECT_EQ(utf8CharacterCount(""), 0u);
    EXPECT_EQ(utf8CharacterCount("Ok"), 2u);
    EXPECT_EQ(utf8CharacterCount("Оплата"), 6u);
    EXPECT_EQ(utf8CharacterCount("a\xE2\x82\xAC\xF0\x9F\x98\x80"), 3u);
}

} // namespace
} // namespace tovra
