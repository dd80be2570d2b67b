#include "window/LogLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;

// A line holds whatever was logged: line feeds of its own, nothing at all, a whole answer.
const std::vector<std::string> awkwardLines = {"first", "", "an answer\nover two lines", "\n", std::string(70'000, 'x'),
                                               "last"};

TEST(LogLines, GivesBackEachLineAsItWasGivenAndTheTextWithALineFeedAfterEach) {
    const LogLines lines(awkwardLines);
    ASSERT_EQ(lines.size(), awkwardLines.size());
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), awkwardLines.begin(), awkwardLines.end()));
    EXPECT_EQ(lines.front(), "first");
    EXPECT_EQ(lines.back(), "last");
    EXPECT_EQ(lines[3], "\n");

    std::string text;
    for (const std::string& line : awkwardLines) {
        text += line + "\n";
    }
    EXPECT_EQ(lines.text(), text);
    EXPECT_EQ(LogLines(awkwardLines), lines);
    EXPECT_NE(LogLines({"first\n"}), LogLines({"first", ""})) << "the same text, other lines";
}

// A writer goes through the log in pieces: together they are the text, each a run of whole lines, none longer
// than asked unless one line alone is.
TEST(LogLines, PiecesAreRunsOfWholeLinesThatMakeUpTheText) {
    const LogLines lines(awkwardLines);
    for (const std::size_t maxBytes : {1u, 6u, 7u, 40u, 65'536u, 1'000'000u}) {
        std::string joined;
        std::vector<std::size_t> starts;
        for (std::size_t next = 0; next < lines.size();) {
            starts.push_back(next);
            const std::string_view piece = lines.linesFrom(next, maxBytes, next);
            ASSERT_GT(next, starts.back()) << "at least one line a piece";
            EXPECT_TRUE(piece.size() <= maxBytes || next == starts.back() + 1) << maxBytes;
            EXPECT_EQ(piece.back(), '\n');
            joined += piece;
        }
        EXPECT_EQ(joined, lines.text()) << maxBytes;
    }
    std::size_t next = 0;
    EXPECT_EQ(lines.linesFrom(0, 7, next), "first\n\n");
    EXPECT_EQ(next, 2u);
    EXPECT_EQ(LogLines().linesFrom(0, 6, next), "");
    EXPECT_EQ(next, 0u);
}

TEST(LogLines, KeepsItsLinesWhenItsRoomIsGivenBack) {
    LogLines lines;
    lines.reserve(4096, 64);
    lines.push_back("2018.04.20 14:03:07|Выбран сценарий Оплата");
    EXPECT_EQ(lines.appendLine({"2018.04.20 14:03:07", "|"}, {"amount", "=", "15000"}),
              "2018.04.20 14:03:07|amount=15000");
    lines.trim();
    EXPECT_THAT(lines, ElementsAre("2018.04.20 14:03:07|Выбран сценарий Оплата", "2018.04.20 14:03:07|amount=15000"));
    lines.clear();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(lines.text(), "");
}

} // namespace
} // namespace tovra::test
