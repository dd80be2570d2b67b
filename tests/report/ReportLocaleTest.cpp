// The reports are files for readers of their formats, not texts for the desktop: the window writes them in the
// desktop's locale, and a decimal comma there must not reach a JUnit time, an SVG coordinate or a page's figures.
#include "report/HtmlPage.h"
#include "report/JUnitReport.h"
#include "report/detail/Charts.h"

#include "tests/report/ReportFixtures.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace tovra::test {
namespace {

struct Written {
    std::string page;
    std::string junit;
    std::string charts;
};

Written writtenReports(const report::RunReport& report) {
    Written written;
    written.page = report::htmlPage(report);
    std::ostringstream junit;
    report::writeJUnit(report, junit);
    written.junit = junit.str();
    report::detail::appendTimeline(written.charts,
                                   {{"error 0", true, 0.0, 1.25, 2.5}, {"again", false, 0.5, 3.0, 8.0}});
    report::detail::appendLatencyChart(written.charts, {{"http://127.0.0.1/prepare", 1.5, 2.25, 12.5}}, 7.5);
    return written;
}

// Where two texts part, with a few characters of each around it: a whole page would drown the difference.
std::string firstDifference(const std::string& got, const std::string& expected) {
    const auto [at, _] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const std::size_t from = static_cast<std::size_t>(at - got.begin());
    const std::size_t start = from < 40 ? 0 : from - 40;
    return "at byte " + std::to_string(from) + ": \"" + got.substr(start, 80) + "\" against \"" +
           expected.substr(start, 80) + "\"";
}

TEST(ReportsInACommaLocale, AreTheSameBytesAsInTheCLocale) {
    const report::RunReport report = sampleReport();
    const Written plain = writtenReports(report);
    const CommaLocale comma;
    if (comma.name().empty()) {
        GTEST_SKIP() << "no locale with a decimal comma, and none could be made (Debian's package locales)";
    }
    const Written inComma = writtenReports(report);
    EXPECT_TRUE(inComma.page == plain.page) << comma.name() << " " << firstDifference(inComma.page, plain.page);
    EXPECT_TRUE(inComma.junit == plain.junit) << comma.name() << " " << firstDifference(inComma.junit, plain.junit);
    EXPECT_TRUE(inComma.charts == plain.charts) << comma.name() << " " << firstDifference(inComma.charts, plain.charts);
}

} // namespace
} // namespace tovra::test
