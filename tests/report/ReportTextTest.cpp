// The one rule for outside text in the console's output and in every report.
#include "report/ReportText.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using report::printable;

constexpr const char* fffd = "\xEF\xBF\xBD";

struct PrintableCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const PrintableCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintableTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTest, KeepsWhatIsAllowedAndReplacesTheRest) {
    EXPECT_EQ(printable(GetParam().text), GetParam().shown) << quoted(printable(GetParam().text));
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

// Text that needs no change goes over in steps of several bytes: each case gives the same wherever it stands in
// such text, at every offset within a step and between Cyrillic letters, whole or as a view.
TEST_P(PrintableTest, SameWhereverItStandsInTextThatNeedsNoChange) {
    for (const std::string& filler : {std::string("x"), std::string("ж")}) {
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string head = repeated(filler, before);
            const std::string tail = repeated(filler, 17 - before);
            const std::string text = head + GetParam().text + tail;
            const std::string shown = head + GetParam().shown + tail;
            EXPECT_EQ(printable(text), shown) << before << " before: " << quoted(printable(text));
            std::string scratch;
            EXPECT_EQ(printable(text, scratch), shown) << before << " before, as a view";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTest,
    ::testing::Values(PrintableCase{"TextTabsAndLineFeeds", "a\tb\nв €𝄞", "a\tb\nв €𝄞"},
                      PrintableCase{"TerminalEscape", "\x1b[31mred", std::string(fffd) + "[31mred"},
                      PrintableCase{"CarriageReturnAndNul", std::string("a\rb\0c", 5),
                                    "a" + std::string(fffd) + "b" + fffd + "c"},
                      PrintableCase{"EveryOtherC0", "\x01\x08\x0B\x0C\x1F", repeated(fffd, 5)},
                      PrintableCase{"Delete", "\x7F", fffd},
                      PrintableCase{"C1Controls", "\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", repeated(fffd, 4)},
                      PrintableCase{"JustAboveC1", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
                      PrintableCase{"NonCharactersFFFEAndFFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", repeated(fffd, 2)},
                      // XML 1.0 allows the other non-characters, HTML none: U+FDD0, U+1FFFE and U+10FFFF go too.
                      PrintableCase{"OtherNonCharacters", "\xEF\xB7\x90\xF0\x9F\xBF\xBE\xF4\x8F\xBF\xBF",
                                    repeated(fffd, 3)},
                      PrintableCase{"BesideNonCharacters", "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD\xF4\x8F\xBF\xBD",
                                    "\xEF\xB7\x8F\xEF\xB7\xB0\xEF\xBF\xBD\xF4\x8F\xBF\xBD"},
                      PrintableCase{"EncodedSurrogate", "\xED\xA0\x80", repeated(fffd, 3)},
                      PrintableCase{"Overlong", "\xC0\xAF", repeated(fffd, 2)},
                      PrintableCase{"StrayAndCutShort",
                                    "\x80"
                                    "a\xE2\x82",
                                    std::string(fffd) + "a" + repeated(fffd, 2)},
                      PrintableCase{"AboveUnicode", "\xF4\x90\x80\x80", repeated(fffd, 4)}),
    CaseName());

TEST(ShortenedEntry, KeepsTenThousandCharactersAndSaysHowManyWereLeftOut) {
    const std::string limit(report::maxEntryCharacters, 'x');
    EXPECT_EQ(report::shortenedEntry(limit), limit);
    EXPECT_EQ(report::shortenedEntry(limit + "yz"),
              limit + "… 2 more characters; the whole answer is in the request log");

    // Characters count, not bytes: ten thousand Cyrillic letters are twenty thousand bytes and stay whole, and a
    // longer text is cut between two characters.
    const std::string cyrillic = repeated("ж", report::maxEntryCharacters);
    EXPECT_EQ(report::shortenedEntry(cyrillic), cyrillic);
    EXPECT_EQ(report::shortenedEntry(cyrillic + "жж€"),
              cyrillic + "… 3 more characters; the whole answer is in the request log");
}

} // namespace
} // namespace tovra::test
