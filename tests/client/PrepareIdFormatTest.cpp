#include "client/PrepareIdFormat.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tovra {
namespace {

struct FormatCase {
    const char* format;
    const char* argument;
    const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << test::quoted(c.format) << " with " << test::quoted(c.argument);
}

class PrepareIdFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PrepareIdFormatTest, FormatsLikePrintfWithOneText) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatPrepareId(c.format, c.argument), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Templates, PrepareIdFormatTest,
                         ::testing::Values(FormatCase{"%s", "17", "17"},             //
                                           FormatCase{"%s", "", ""},                 //
                                           FormatCase{"", "17", ""},                 //
                                           FormatCase{"12345", "17", "12345"},       // no directive: itself
                                           FormatCase{"id-%s-x", "17", "id-17-x"},   //
                                           FormatCase{"100%%", "17", "100%"},        //
                                           FormatCase{"%%s", "17", "%s"},            // an escaped %, then "s"
                                           FormatCase{"%5s", "17", "   17"},         //
                                           FormatCase{"%-5s|", "17", "17   |"},      //
                                           FormatCase{"%.2s", "12345", "12"},        //
                                           FormatCase{"%.s", "12345", ""},           // precision 0
                                           FormatCase{"%6.3s", "12345", "   123"},   //
                                           FormatCase{"%1s", "12345", "12345"},      // width never truncates
                                           FormatCase{"%4s", "абв", " абв"},         // widths count characters
                                           FormatCase{"%.2s", "абв", "аб"},          // never half a character
                                           FormatCase{"%s", "%d %n %s", "%d %n %s"}, // the argument is not a format
                                           FormatCase{"ж%sж", "1", "ж1ж"}));

class PrepareIdFormatErrorTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PrepareIdFormatErrorTest, RejectsEveryOtherDirectiveNamingTheTemplate) {
    const std::string format = GetParam();
    try {
        formatPrepareId(format, "17");
        FAIL() << "accepted " << format;
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "Format '" + format + "' invalid or incompatible with argument");
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, PrepareIdFormatErrorTest,
                         ::testing::Values("%d", "%n", "%x", "%p", "id%", "%s%s", "a%sb%5s", "%*s", "%0:s", "%-", "%5",
                                           "%.3", "%ls", "%1000001s"));

} // namespace
} // namespace tovra
