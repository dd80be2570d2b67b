// The Markdown summary as GitHub shows it on a run's page, read with GitHub's own Markdown library.
#include "report/MarkdownSummary.h"

#include "report/ReportText.h"
#include "tests/report/MarkdownView.h"
#include "tests/report/SampleReports.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string markdown(const report::RunReport& report) {
    std::ostringstream out;
    report::writeMarkdownSummary(report, out);
    return out.str();
}

TEST(MarkdownSummary, HasTheTotalsATableOfScenariosAndTheFailuresWithTheirReasons) {
    const std::string text = markdown(awkwardReport());
    const MarkdownView view = readMarkdown(text);
    EXPECT_THAT(view.unexpected, IsEmpty()) << text;
    ASSERT_GE(view.headings.size(), 2u);
    EXPECT_EQ(view.headings[0], "TOVRA SHOP API scenarios: 1 passed, 1 failed, 1 errors, 1 not run");
    EXPECT_EQ(view.headings[1], "Failures");
    EXPECT_THAT(text, HasSubstr("Catalogue 7 \\<beta\\> from http"));
    EXPECT_THAT(view.tableRows, ElementsAre(ElementsAre("ID", "Verdict", "Time", "Scenario"),
                                            ElementsAre("1", "passed", "1.500 s", "Оплата <&> \"кавычки\""),
                                            ElementsAre("2", "FAILED", "1.500 s", "Неверная подпись"),
                                            ElementsAre("3", "ERROR", "1.500 s", "Ошибка"),
                                            ElementsAre("4", "not run", "-", "Не запускался")));
    EXPECT_THAT(view.listItems,
                ElementsAre("FAILED 2 Неверная подпись: Неверно: Код ошибки error; Неверно: tovra_trans_id",
                            "ERROR 3 Ошибка: '1a' is not a valid integer value"));
}

TEST(MarkdownSummary, APassedRunHasNoFailuresAndARunErrorSaysItself) {
    report::RunReport passed = awkwardReport();
    passed.records.resize(1);
    passed.catalogue.items.resize(1);
    EXPECT_THAT(readMarkdown(markdown(passed)).listItems, IsEmpty());

    const MarkdownView unfinished = readMarkdown(markdown(report::unfinishedReport("http://127.0.0.1:1/xml")));
    EXPECT_THAT(unfinished.headings, ElementsAre("TOVRA SHOP API scenarios: the run ended with an error"));
    EXPECT_THAT(markdown(report::unfinishedReport("")), HasSubstr("The run has not finished"));

    // Found by fuzz-report-writers: an error starting with four blanks became a code block.
    report::RunReport indented;
    indented.runError = "    indented  ";
    EXPECT_THAT(readMarkdown(markdown(indented)).unexpected, IsEmpty());
}

class MarkdownHostileTextTest : public ::testing::TestWithParam<HostileText> {};

// Outside text shows as itself (on one line) and adds no markup: no HTML, no link, no emphasis, no extra cell.
TEST_P(MarkdownHostileTextTest, ShowsAsTextAndKeepsTheTableWhole) {
    std::string shown = report::printable(GetParam().text);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    const auto trimmed = [](std::string text) {
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    report::RunReport report = awkwardReport();
    report.catalogue.items[0].scenario_name = GetParam().text;
    report.records[2]->error = GetParam().text;

    const std::string text = markdown(report);
    const MarkdownView view = readMarkdown(text);
    EXPECT_THAT(view.unexpected, IsEmpty()) << quoted(text);
    ASSERT_EQ(view.tableRows.size(), 5u) << quoted(text);
    EXPECT_THAT(view.tableRows[1], ElementsAre("1", "passed", "1.500 s", trimmed(shown)));
    ASSERT_EQ(view.listItems.size(), 2u);
    EXPECT_EQ(view.listItems[1], "ERROR 3 Ошибка: " + trimmed(shown));
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkdownHostileTextTest, ::testing::ValuesIn(hostileTexts()), CaseName());

TEST(MarkdownSummary, ALongCatalogueListsItsFirstScenariosAndSaysHowManyMore) {
    report::RunReport report;
    for (std::size_t i = 0; i < report::maxMarkdownRows + 5; ++i) {
        report.catalogue.items.push_back(namedScenario(static_cast<int>(i + 1), "s"));
        report.records.push_back(recordOf(i, ScenarioRecord::Verdict::Passed));
    }
    const std::string text = markdown(report);
    EXPECT_EQ(readMarkdown(text).tableRows.size(), report::maxMarkdownRows + 1);
    EXPECT_THAT(text, HasSubstr("5 more scenarios are in the JUnit report."));
}

TEST(MarkdownSummary, AFileIsWrittenWhole) {
    TempDir dir;
    const auto file = dir.write("summary.md", "an earlier run's summary");
    report::writeMarkdownSummaryFile(awkwardReport(), file);
    EXPECT_EQ(TempDir::read(file), markdown(awkwardReport()));
}

} // namespace
} // namespace tovra::test
