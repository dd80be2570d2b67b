#include "client/JsonText.h"

#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

std::string brackets(std::size_t levels, std::size_t closed) {
    return R"({"error":)" + std::string(levels, '[') + std::string(closed, ']');
}

// An answer body and what reading it into two fields gives: the message (none when read) and the fields' texts,
// which start as "old".
struct AnswerCase {
    const char* name;
    std::string body;
    std::optional<std::string> message;
    std::string error;
    std::string note;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadJsonFields : public testing::TestWithParam<AnswerCase> {};

TEST_P(ReadJsonFields, ReadsTopLevelMembersOrSaysWhyNot) {
    std::string error = "old";
    std::string note = "old";
    EXPECT_EQ(readJsonFields(GetParam().body, "The answer", {{"error", &error}, {"error_note", &note}}),
              GetParam().message);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(note, GetParam().note);
}

const std::string kTooDeep = "The answer is not valid JSON: it is nested more than 128 levels deep";

const AnswerCase kAnswers[] = {
    {"BothFields", R"({"error":-71,"error_note":"Ok"})", std::nullopt, "-71", "Ok"},
    {"AbsentFieldKeepsItsText", R"({"error":0})", std::nullopt, "0", "old"},
    {"MembersOfInnerObjectsAreNotFields", R"({"data":{"error":"inner","error_note":"x"},"error":"outer"})",
     std::nullopt, "outer", "old"},
    {"ContainersReadEmpty", R"({"error":{"a":[1,{"b":2}]},"error_note":[[]]})", std::nullopt, "", ""},
    {"LaterMemberReplacesEarlier", R"({"error":"1","error_note":"n","error":[2]})", std::nullopt, "", "n"},
    {"ArrayOfObjectsIsNoObject", R"([{"error":0}])", "The answer is not a JSON object", "old", "old"},
    {"ScalarIsNoObject", R"("error")", "The answer is not a JSON object", "old", "old"},
    {"TrailingComma", R"({"error":0,})", "The answer is not valid JSON", "old", "old"},
    {"TextAfterTheObject", R"({"error":0} x)", "The answer is not valid JSON", "old", "old"},
    {"InvalidAfterAFieldLeavesFieldsAlone", R"({"error":0,"error_note":"n",)", "The answer is not valid JSON", "old",
     "old"},
    // Nesting: the top-level object counts as the first level.
    {"AtTheDepthLimit", brackets(127, 127) + R"(,"error_note":"n"})", std::nullopt, "", "n"},
    {"OneLevelTooDeep", brackets(128, 128) + "}", kTooDeep, "old", "old"},
    {"TooDeepInsideATopLevelArray", std::string(129, '[') + std::string(129, ']'), kTooDeep, "old", "old"},
    {"TooDeepObjects",
     R"({"a":)" +
         [] {
             std::string text;
             for (int i = 0; i < 200; ++i) {
                 text += R"({"a":)";
             }
             return text;
         }(),
     kTooDeep, "old", "old"},
    // A body of brackets under the answer size limit: refused at the limit, long before its end.
    {"SixteenMillionOpenBrackets", brackets(16'700'000, 0), kTooDeep, "old", "old"},
    {"EightMillionClosedLevels", brackets(8'000'000, 8'000'000) + "}", kTooDeep, "old", "old"},
};

INSTANTIATE_TEST_SUITE_P(Answers, ReadJsonFields, testing::ValuesIn(kAnswers), test::CaseName());

// Locales the machine need not have installed, built for the test from the C library's locale sources into a
// folder of its own. Pashto writes its decimal point as U+066B, two bytes in UTF-8.
struct BuiltLocale {
    const char* name;
    const char* fixed;      // 1.5
    const char* scientific; // 1.5e20
    const char* rounded;    // 1234567890123456789
};

void PrintTo(const BuiltLocale& locale, std::ostream* out) {
    *out << locale.name;
}

class JsonValueTextBuiltLocale : public testing::TestWithParam<BuiltLocale> {
protected:
    void TearDown() override {
        std::setlocale(LC_NUMERIC, fPrevious.c_str());
        if (fHadLocPath) {
            setenv("LOCPATH", fPreviousLocPath.c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }

    // Makes the locale and switches LC_NUMERIC to it; false when this machine cannot build it.
    bool useBuiltLocale(const std::string& name) {
        const std::filesystem::path sources = "/usr/share/i18n/locales";
        if (!std::filesystem::exists(sources / name)) {
            return false;
        }
        const std::string folder = (fDir.path() / (name + ".UTF-8")).string();
        const std::string command = "localedef -i " + name + " -f UTF-8 '" + folder + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 &&
            !std::filesystem::exists(std::filesystem::path(folder) / "LC_NUMERIC")) {
            return false;
        }
        if (const char* locPath = std::getenv("LOCPATH")) {
            fHadLocPath = true;
            fPreviousLocPath = locPath;
        }
        setenv("LOCPATH", fDir.path().c_str(), 1);
        return std::setlocale(LC_NUMERIC, (name + ".UTF-8").c_str()) != nullptr;
    }

private:
    test::TempDir fDir;
    std::string fPrevious = std::setlocale(LC_NUMERIC, nullptr);
    bool fHadLocPath = false;
    std::string fPreviousLocPath;
};

TEST_P(JsonValueTextBuiltLocale, UsesItsDecimalSeparatorAndOnlyThere) {
    // Parsed before the switch, so that this part checks the writing alone.
    const nlohmann::json fixed = nlohmann::json::parse("1.5");
    const nlohmann::json scientific = nlohmann::json::parse("1.5e20");
    const nlohmann::json rounded = nlohmann::json::parse("1234567890123456789");
    if (!useBuiltLocale(GetParam().name)) {
        GTEST_SKIP() << "the locale " << GetParam().name << " cannot be built here";
    }
    EXPECT_EQ(jsonValueText(fixed), GetParam().fixed);
    EXPECT_EQ(jsonValueText(scientific), GetParam().scientific);
    EXPECT_EQ(jsonValueText(rounded), GetParam().rounded);
    EXPECT_EQ(jsonValueText(nlohmann::json(-71)), "-71");

    // An answer read in that locale: its numbers are JSON's, with a ".", whatever the locale says.
    std::string amount;
    std::string error;
    EXPECT_EQ(readJsonFields(R"({"amount":1.5,"error":-71})", "The answer", {{"amount", &amount}, {"error", &error}}),
              std::nullopt);
    EXPECT_EQ(amount, GetParam().fixed);
    EXPECT_EQ(error, "-71");
}

const BuiltLocale kBuiltLocales[] = {
    {"ru_RU", "1,5", "1,5E20", "1,23456789012346E18"},
    {"ps_AF",
     "1\xD9\xAB"
     "5",
     "1\xD9\xAB"
     "5E20",
     "1\xD9\xAB"
     "23456789012346E18"},
};

INSTANTIATE_TEST_SUITE_P(Locales, JsonValueTextBuiltLocale, testing::ValuesIn(kBuiltLocales), test::CaseName());

} // namespace
} // namespace tovra
