// A merchant's reading of a form: every pair in order, decoded as the form rules say.

#include "client/FormText.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tovra {

bool operator==(const FormPair& a, const FormPair& b) {
    return a.name == b.name && a.value == b.value && a.rawValue == b.rawValue;
}

void PrintTo(const FormPair& pair, std::ostream* os) {
    *os << test::quoted(pair.name) << "=" << test::quoted(pair.value) << " (raw " << test::quoted(pair.rawValue) << ")";
}

namespace {

struct FormCase {
    std::string name;
    std::string text;
    std::vector<FormPair> pairs;
};
void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

class FormText : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormText, ReadsEveryPairInOrder) {
    EXPECT_EQ(readForm(GetParam().text), GetParam().pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FormText,
    ::testing::Values(FormCase{"Empty", "", {}}, FormCase{"Plain", "a=1&b=2", {{"a", "1", "1"}, {"b", "2", "2"}}},
                      FormCase{"Escapes",
                               "sign_time=2026-12-20+10%3A00%3a00",
                               {{"sign_time", "2026-12-20 10:00:00", "2026-12-20+10%3A00%3a00"}}},
                      FormCase{"EscapedName", "a%5Fb=%D0%96", {{"a_b", "\xD0\x96", "%D0%96"}}},
                      FormCase{"RepeatsKept", "a=1&a=1&a=2", {{"a", "1", "1"}, {"a", "1", "1"}, {"a", "2", "2"}}},
                      FormCase{"SplitAtTheFirstEquals", "a=b=c", {{"a", "b=c", "b=c"}}},
                      FormCase{"NameAlone", "a&b=", {{"a", "", ""}, {"b", "", ""}}},
                      FormCase{"EmptyPiecesAndNames", "&&=x&a=1&", {{"a", "1", "1"}}},
                      FormCase{"BrokenEscapesStay", "a=%zz%4&b=%", {{"a", "%zz%4", "%zz%4"}, {"b", "%", "%"}}},
                      FormCase{"NoUnicodeEscapes", "a=%u0041", {{"a", "%u0041", "%u0041"}}}),
    test::CaseName());

TEST(FormQuery, IsWhatFollowsTheFirstQuestionMark) {
    EXPECT_EQ(queryOf("/prepare?a=1?b"), "a=1?b");
    EXPECT_EQ(queryOf("/prepare"), "");
    EXPECT_EQ(queryOf("/prepare?"), "");
}

} // namespace
} // namespace tovra
