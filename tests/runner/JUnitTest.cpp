// The JUnit report as a CI server reads it: well-formed whatever the catalogue and the merchant put into it.
#include "runner/RunReport.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using Verdict = ScenarioRecord::Verdict;

TTovrAPIScenario scenario(int id, const std::string& name) {
    TTovrAPIScenario result;
    result.scenario_id = id;
    result.scenario_name = name;
    return result;
}

ScenarioRecord record(std::size_t position, Verdict verdict) {
    ScenarioRecord result;
    result.position = position;
    result.verdict = verdict;
    result.elapsed = std::chrono::milliseconds(1500);
    return result;
}

runner::RunReport awkwardReport() {
    runner::RunReport report;
    report.catalogueUrl = "http://127.0.0.1:1/xml?a=1&b=\"2\"";
    report.catalogue.version = "7 <beta>";
    report.catalogue.items = {scenario(1, "Оплата <&> \"кавычки\""), scenario(2, "Неверная подпись"),
                              scenario(3, "Ошибка"), scenario(4, "Не запускался")};
    ScenarioRecord passed = record(0, Verdict::Passed);
    passed.log = {"2018.04.20 14:03:07|Выбран сценарий Оплата", "2018.04.20 14:03:07|{\"a\":\"]]>\x01\x1b\"}"};
    ScenarioRecord failed = record(1, Verdict::Failed);
    failed.mismatches = {"2018.04.20 14:03:07|                    Неверно: Код ошибки error",
                         "2018.04.20 14:03:07|                    Неверно: tovra_trans_id"};
    failed.log = failed.mismatches;
    ScenarioRecord error = record(2, Verdict::Error);
    error.error = "'1a' is not a valid integer value";
    report.records = {passed, failed, error, std::nullopt};
    report.elapsed = std::chrono::milliseconds(4500);
    return report;
}

TEST(JUnitReport, ParsesAndCarriesEveryScenarioWithItsVerdict) {
    TempDir dir;
    const auto file = dir.path() / "junit.xml";
    runner::writeJUnit(awkwardReport(), file);

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file.c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_STREQ(suite.attribute("name").value(), "TOVRA SHOP API catalogue 7 <beta>");
    EXPECT_EQ(suite.attribute("tests").as_int(), 4);
    EXPECT_EQ(suite.attribute("failures").as_int(), 1);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
    EXPECT_STREQ(suite.attribute("time").value(), "4.500");
    EXPECT_STREQ(suite.child("properties")
                     .find_child_by_attribute("property", "name", "catalogue.url")
                     .attribute("value")
                     .value(),
                 "http://127.0.0.1:1/xml?a=1&b=\"2\"");
    EXPECT_STREQ(suite.child("properties")
                     .find_child_by_attribute("property", "name", "catalogue.version")
                     .attribute("value")
                     .value(),
                 "7 <beta>");

    std::vector<pugi::xml_node> cases;
    for (const pugi::xml_node testcase : suite.children("testcase")) {
        cases.push_back(testcase);
    }
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_STREQ(cases[0].attribute("name").value(), "1 Оплата <&> \"кавычки\"");
    EXPECT_STREQ(cases[0].attribute("time").value(), "1.500");
    EXPECT_FALSE(cases[0].child("failure"));
    // A control character of the merchant's answer would make the file unreadable; it is replaced.
    EXPECT_STREQ(
        cases[0].child("system-out").text().get(),
        "2018.04.20 14:03:07|Выбран сценарий Оплата\n2018.04.20 14:03:07|{\"a\":\"]]>\xEF\xBF\xBD\xEF\xBF\xBD\"}\n");

    const pugi::xml_node failure = cases[1].child("failure");
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure.attribute("message").value(), "Неверно: Код ошибки error; Неверно: tovra_trans_id");
    EXPECT_STREQ(failure.text().get(), "2018.04.20 14:03:07|                    Неверно: Код ошибки error\n"
                                       "2018.04.20 14:03:07|                    Неверно: tovra_trans_id\n");

    EXPECT_STREQ(cases[2].child("error").attribute("message").value(), "'1a' is not a valid integer value");
    EXPECT_TRUE(cases[3].child("skipped"));
    EXPECT_FALSE(cases[3].child("system-out"));
}

TEST(JUnitReport, AFileThatCannotBeWrittenIsAnErrorNamingIt) {
    EXPECT_THROW(
        {
            try {
                runner::writeJUnit(awkwardReport(), "/nonexistent/folder/junit.xml");
            } catch (const std::runtime_error& error) {
                EXPECT_THAT(error.what(), HasSubstr("/nonexistent/folder/junit.xml"));
                throw;
            }
        },
        std::runtime_error);
}

TEST(RunSummary, ListsEveryScenarioWithItsVerdictAndTheTotals) {
    std::ostringstream plain;
    // The columns line up under their headings.
    runner::writeSummary(awkwardReport(), plain, false);
    EXPECT_THAT(plain.str(), HasSubstr("      ID  Verdict    Time    Scenario\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       1  passed    1.500 s  Оплата <&> \"кавычки\"\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       2  FAILED    1.500 s  Неверная подпись\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       3  ERROR     1.500 s  Ошибка\n"));
    EXPECT_THAT(plain.str(), HasSubstr("       4  not run       - s  Не запускался\n"));
    EXPECT_THAT(plain.str(), HasSubstr("4 scenarios: 1 passed, 1 failed, 1 errors, 1 not run (4.500 s)\n"));
    EXPECT_THAT(plain.str(), ::testing::Not(HasSubstr("\x1b")));

    std::ostringstream coloured;
    runner::writeSummary(awkwardReport(), coloured, true);
    EXPECT_THAT(coloured.str(), HasSubstr("\x1b[31mFAILED \x1b[0m"));
}

} // namespace
} // namespace tovra::test
