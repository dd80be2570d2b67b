// The pictures of the probes' section: the race's timeline and the answer times, as an HTML5 parser reads them.
#include "report/detail/Charts.h"

#include "tests/report/ParsedPage.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using report::detail::LatencyRow;
using report::detail::TimelineBar;
using ::testing::ElementsAre;

std::vector<const GumboNode*> named(const ParsedPage& page, const std::string& tag) {
    return page.elements([&tag](const GumboNode& e) { return ParsedPage::tagName(e) == tag; });
}

double attributeNumber(const GumboNode& element, std::string_view name) {
    return std::stod(ParsedPage::attribute(element, name));
}

TEST(Timeline, OneBarPerRequestFromItsLastByteToItsAnswerOnOneAxis) {
    std::string svg;
    report::detail::appendTimeline(svg, {{"error 0, confirm id 17", true, 0.0, 2.0, 4.0},
                                         {"error -107 <again>", false, 0.5, 3.0, 8.0},
                                         {"no answer", false, 1.0, std::nullopt, std::nullopt}});
    const ParsedPage page(svg);
    const auto bars = named(page, "rect");
    ASSERT_EQ(bars.size(), 3u);
    // The axis runs from x 40 over 760 pixels to 5 % past the last answer, 8.4 ms.
    const auto at = [](double ms) { return 40 + 760 * ms / 8.4; };
    EXPECT_NEAR(attributeNumber(*bars[0], "x"), at(0.0), 0.06);
    EXPECT_NEAR(attributeNumber(*bars[0], "width"), at(4.0) - at(0.0), 0.1);
    EXPECT_NEAR(attributeNumber(*bars[1], "x"), at(0.5), 0.06);
    EXPECT_NEAR(attributeNumber(*bars[1], "width"), at(8.0) - at(0.5), 0.1);
    EXPECT_EQ(ParsedPage::attribute(*bars[0], "fill"), "#1a7f37");
    EXPECT_EQ(ParsedPage::attribute(*bars[1], "fill"), "#cf222e");
    // A request never answered is drawn dashed, as a sliver where it was sent.
    EXPECT_EQ(ParsedPage::attribute(*bars[2], "stroke-dasharray"), "3 2");

    std::vector<std::string> labels;
    for (const GumboNode* text : named(page, "text")) {
        labels.push_back(ParsedPage::text(*text));
    }
    EXPECT_THAT(labels, ::testing::IsSupersetOf({"0.00 ms", "2.00 ms", "8.00 ms", "\u2713 error 0, confirm id 17",
                                                 "\u2717 error -107 <again>", "\u2717 no answer"}));
    const auto titles = named(page, "title");
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_EQ(ParsedPage::text(*titles[1]), "request 2: error -107 <again>");
}

TEST(LatencyChart, ThreeBarsPerAddressAndTheWarningLine) {
    std::string svg;
    report::detail::appendLatencyChart(
        svg, {{"http://127.0.0.1/prepare?<x>", 2.0, 5.0, 12.5}, {"http://127.0.0.1/complete", 1.0, 1.5, 3.0}}, 30000);
    const ParsedPage page(svg);
    std::vector<std::string> bars;
    for (const GumboNode* bar : named(page, "rect")) {
        bars.push_back(ParsedPage::text(*bar));
    }
    EXPECT_THAT(bars, ElementsAre("median 2.00 ms", "95th percentile 5.00 ms", "maximum 12.5 ms", "median 1.00 ms",
                                  "95th percentile 1.50 ms", "maximum 3.00 ms"));
    std::vector<std::string> texts;
    for (const GumboNode* text : named(page, "text")) {
        texts.push_back(ParsedPage::text(*text));
    }
    EXPECT_THAT(texts, ::testing::Contains("http://127.0.0.1/prepare?<x>"));
    const auto lines = page.elements([](const GumboNode& e) {
        return ParsedPage::tagName(e) == "line" && ParsedPage::attribute(e, "stroke") == "#bc4c00";
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ParsedPage::text(*lines[0]), "half the client's time limit, 30.00 s");
}

TEST(Charts, NothingToDrawDrawsNothing) {
    std::string svg;
    report::detail::appendTimeline(svg, {});
    report::detail::appendLatencyChart(svg, {}, 30000);
    EXPECT_EQ(svg, "");
}

} // namespace
} // namespace tovra::test
