#include "client/detail/FormEncoder.h"

#include "tests/support/CaseName.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovra {
namespace {

struct EncodeCase {
    std::string text;
    const char* encoded;
};

void PrintTo(const EncodeCase& c, std::ostream* out) {
    *out << test::quoted(c.text) << " -> " << test::quoted(c.encoded);
}

class FormEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(FormEncode, KeepsOnlyLettersDigitsAndFourMarks) {
    EXPECT_EQ(formEncode(GetParam().text), GetParam().encoded);
}

const EncodeCase kEncodings[] = {
    {"", ""},
    {"AZaz09", "AZaz09"},
    {"*-._", "*-._"},
    {"two words", "two+words"},
    {"~", "%7E"}, // the HTTP library's own escaping keeps "~"; the merchant must see it escaped
    {"+", "%2B"},
    {"a&b=c", "a%26b%3Dc"},
    {"/?#%:@!'()", "%2F%3F%23%25%3A%40%21%27%28%29"},
    {"Ж", "%D0%96"},
    {"\xFF", "%FF"},
    {"\n\r\t", "%0A%0D%09"},
    {std::string("a\0b", 3), "a%00b"}, // a zero byte ends nothing: it is escaped as any other
};

INSTANTIATE_TEST_SUITE_P(Texts, FormEncode, testing::ValuesIn(kEncodings));

TEST(FormEncoderBytes, EveryByteOutsideTheKeptSetIsEscapedWithUpperCaseHex) {
    const std::string kept = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._";
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", value);
        const std::string expected = kept.find(byte) != std::string::npos ? std::string(1, byte)
                                     : byte == ' '                        ? std::string("+")
                                                                          : std::string(escaped);
        EXPECT_EQ(formEncode(std::string_view(&byte, 1)), expected) << "byte " << value;
    }
}

struct BodyCase {
    const char* name;
    std::vector<std::string> fields;
    const char* body;
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.name;
}

class FormBody : public testing::TestWithParam<BodyCase> {};

TEST_P(FormBody, SplitsEachFieldAtItsFirstEqualsSign) {
    EXPECT_EQ(formBody(GetParam().fields), GetParam().body);
}

const BodyCase kBodies[] = {
    {"NoFields", {}, ""},
    {"OneField", {"a=1"}, "a=1"},
    {"JoinedInListOrder", {"b=2", "a=1", "c=3"}, "b=2&a=1&c=3"},
    {"EmptyValueKeepsItsEquals", {"merchant_prepare_id=", "amount=5"}, "merchant_prepare_id=&amount=5"},
    {"LaterEqualsBelongToTheValue", {"a=b=c"}, "a=b%3Dc"},
    {"FieldWithoutEqualsIsANameAlone", {"lone", "x=1"}, "lone&x=1"},
    {"EmptyName", {"=v"}, "=v"},
    {"NameIsEncodedToo", {"a b&c=d e"}, "a+b%26c=d+e"},
};

INSTANTIATE_TEST_SUITE_P(Lists, FormBody, testing::ValuesIn(kBodies), test::CaseName());

} // namespace
} // namespace tovra
