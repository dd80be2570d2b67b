#include "client/JsonText.h"

#include "tests/support/CaseName.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <clocale>

namespace tovra {
namespace {

struct ValueCase {
    const char* json;
    const char* text;
};

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << test::printable(c.json) << " -> " << test::quoted(c.text);
}

class JsonValueText : public testing::TestWithParam<ValueCase> {};

TEST_P(JsonValueText, WritesTheValueAsTheAnswerFieldsText) {
    EXPECT_EQ(jsonValueText(nlohmann::json::parse(GetParam().json)), GetParam().text);
}

const ValueCase kValues[] = {
    // Strings
    {R"("Ok")", "Ok"},
    {R"("")", ""},
    {R"("\u041e\u043a\t\"\\\/")", "Ок\t\"\\/"},
    {R"("007")", "007"},
    // Integers: digits only
    {"0", "0"},
    {"-0", "0"},
    {"-71", "-71"},
    {"100", "100"},
    {"123456789012345", "123456789012345"},
    {"-123456789012345", "-123456789012345"},
    // More than 15 digits before the point: scientific, rounded to 15 significant digits
    {"1234567890123456789", "1.23456789012346E18"},
    {"1000000000000000", "1E15"},
    {"999999999999999.9", "1E15"},
    {"18446744073709551615", "1.84467440737096E19"},
    {"-1.5e20", "-1.5E20"},
    {"1e100", "1E100"},
    // Fractions: fixed down to 0.00001, then scientific
    {"1.5", "1.5"},
    {"0.1", "0.1"},
    {"-0.25", "-0.25"},
    {"1e2", "100"},
    {"1.23456789012345678", "1.23456789012346"},
    {"100.10", "100.1"},
    {"0.00001", "0.00001"},
    {"0.0000123", "0.0000123"},
    {"0.000009", "9E-6"},
    {"1e-6", "1E-6"},
    {"-2.5e-7", "-2.5E-7"},
    // The rest
    {"true", "true"},
    {"false", "false"},
    {"null", ""},
    {"[]", ""},
    {"[1]", ""},
    {"{}", ""},
    {R"({"a":1})", ""},
};

INSTANTIATE_TEST_SUITE_P(Values, JsonValueText, testing::ValuesIn(kValues));

TEST(JsonValueTextSeparator, PutsTheGivenSeparatorInFixedAndScientificNotation) {
    EXPECT_EQ(jsonValueText(nlohmann::json::parse("1.5"), ","), "1,5");
    EXPECT_EQ(jsonValueText(nlohmann::json::parse("-0.25"), ","), "-0,25");
    EXPECT_EQ(jsonValueText(nlohmann::json::parse("1.5e20"), ","), "1,5E20");
    EXPECT_EQ(jsonValueText(nlohmann::json::parse("0.000001"), ","), "1E-6");
    EXPECT_EQ(jsonValueText(nlohmann::json::parse("-71"), ","), "-71");
}

TEST(JsonValueTextLocale, UsesTheLocalesDecimalSeparator) {
    const char* const commaLocales[] = {"de_DE.UTF-8", "ru_RU.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU"};
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* found = nullptr;
    for (const char* name : commaLocales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            found = name;
            break;
        }
    }
    if (found == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const std::string text = jsonValueText(nlohmann::json::parse("1.5"));
    const std::string scientific = jsonValueText(nlohmann::json::parse("1.5e20"));
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(text, "1,5") << found;
    EXPECT_EQ(scientific, "1,5E20") << found;
}

} // namespace
} // namespace tovra
