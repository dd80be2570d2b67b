// The summary a console shows at the end of a run.
#include "report/ConsoleSummary.h"

#include "tests/report/SampleReports.h"

#include <gmock/gmock.h>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

TEST(RunSummary, ListsEveryScenarioWithItsVerdictAndTheTotals) {
    std::ostringstream plain;
    // The columns line up under their headings.
    report::writeSummary(awkwardReport(), plain, false);
    EXPECT_THAT(plain.str(), HasSubstr("      ID  Verdict    Time    Scenario\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       1  passed    1.500 s  Оплата <&> \"кавычки\"\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       2  FAILED    1.500 s  Неверная подпись\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       3  ERROR     1.500 s  Ошибка\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       4  not run       - s  Не запускался\n"));
    EXPECT_THAT(plain.str(), HasSubstr("4 scenarios: 1 passed, 1 failed, 1 errors, 1 not run (4.500 s)\n"));
    EXPECT_THAT(plain.str(), ::testing::Not(HasSubstr("\x1b")));
    // Before the table, each scenario that did not pass with its one-line reason.
    EXPECT_THAT(plain.str(), ::testing::StartsWith("\nFailures:\n"
                                                   "  FAILED  2 Неверная подпись: Неверно: Код ошибки error; "
                                                   "Неверно: tovra_trans_id\n"
                                                   "  ERROR   3 Ошибка: '1a' is not a valid integer value\n"
                                                   "\nCatalogue "));

    std::ostringstream coloured;
    report::writeSummary(awkwardReport(), coloured, true);
    EXPECT_THAT(coloured.str(), HasSubstr("\x1b[31mFAILED \x1b[0m"));
}

TEST(RunSummary, AScenarioNameCannotSteerTheTerminal) {
    report::RunReport report = awkwardReport();
    report.catalogue.items[0].scenario_name = "\x1b]0;title\x07\xC2\x9B"
                                              "2J";
    std::ostringstream out;
    report::writeSummary(report, out, false);
    EXPECT_THAT(out.str(), HasSubstr("\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD"
                                     "2J\n"));
}

} // namespace
} // namespace tovra::test
