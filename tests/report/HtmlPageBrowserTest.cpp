// The run page as a person gets it: opened in Debian's Chromium, headless, its script run, its console read and
// its network use logged.
#include "report/HtmlPage.h"

#include "tests/report/ParsedPage.h"
#include "tests/report/ReportFixtures.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class HtmlPageInChromium : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> why = chromiumUnavailable()) {
            GTEST_SKIP() << "Chromium cannot run here, so the page is not checked in a browser: " << *why;
        }
    }

    TempDir dir;
};

TEST_F(HtmlPageInChromium, ShowsTheRowsAsTextLoadsNothingAndLogsNoError) {
    const std::filesystem::path page = dir.write("run.html", report::htmlPage(sampleReport()));
    const ChromiumRun run = openInChromium(page, dir.path());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.console, IsEmpty());
    EXPECT_THAT(run.requests, IsEmpty());

    const ParsedPage dom(run.dom);
    const auto rows = dom.elementsWithClass("sc");
    ASSERT_EQ(rows.size(), 10u);
    // The script ran (its security policy let it): every row closed, the tools shown.
    for (const GumboNode* row : rows) {
        EXPECT_FALSE(ParsedPage::hasAttribute(*row, "open")) << ParsedPage::attribute(*row, "id");
    }
    const GumboNode* tools = dom.byId("tools");
    ASSERT_NE(tools, nullptr);
    EXPECT_FALSE(ParsedPage::hasAttribute(*tools, "hidden"));

    // The failed row's reason, and the merchant's markup as text: the title it would set is not set.
    EXPECT_THAT(ParsedPage::text(*rows[1]), HasSubstr("Неверно: Код ошибки error"));
    EXPECT_THAT(ParsedPage::text(*rows[9]), HasSubstr(hostileTextRead));
    EXPECT_THAT(run.dom, HasSubstr("&lt;script&gt;document.title='owned'&lt;/script&gt;"));
    EXPECT_THAT(run.dom, Not(HasSubstr("<title>owned")));
    EXPECT_THAT(dom.elements([](const GumboNode& e) { return ParsedPage::tagName(e) == "script"; }).size(), 1u);
}

} // namespace
} // namespace tovra::test
