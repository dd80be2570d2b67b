// The JUnit report as a CI server reads it: well-formed XML 1.0 whatever the catalogue and the merchant put into
// it, read by libxml2 (as strict as xmllint) and by pugixml.
#include "report/JUnitReport.h"

#include "report/ReportText.h"
#include "tests/report/SampleReports.h"
#include "tests/report/StrictXml.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <pugixml.hpp>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using Verdict = ScenarioRecord::Verdict;

std::string junitText(const report::RunReport& report) {
    std::ostringstream out;
    report::writeJUnit(report, out);
    return out.str();
}

pugi::xml_document parsed(const std::string& text) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_string(text.c_str());
    EXPECT_TRUE(result) << result.description();
    return document;
}

std::vector<pugi::xml_node> testcases(const pugi::xml_document& document) {
    std::vector<pugi::xml_node> cases;
    for (const pugi::xml_node testcase : document.child("testsuites").child("testsuite").children("testcase")) {
        cases.push_back(testcase);
    }
    return cases;
}

TEST(JUnitReport, ParsesAndCarriesEveryScenarioWithItsVerdict) {
    const std::string text = junitText(awkwardReport());
    EXPECT_EQ(xmlProblem(text), std::nullopt);
    const pugi::xml_document document = parsed(text);
    const pugi::xml_node suites = document.child("testsuites");
    const pugi::xml_node suite = suites.child("testsuite");
    EXPECT_STREQ(suite.attribute("name").value(), "TOVRA SHOP API catalogue 7 <beta>");
    // The totals on both levels.
    for (const pugi::xml_node counted : {suites, suite}) {
        EXPECT_EQ(counted.attribute("tests").as_int(), 4);
        EXPECT_EQ(counted.attribute("failures").as_int(), 1);
        EXPECT_EQ(counted.attribute("errors").as_int(), 1);
        EXPECT_EQ(counted.attribute("skipped").as_int(), 1);
        EXPECT_STREQ(counted.attribute("time").value(), "4.500");
    }
    EXPECT_STREQ(suites.attribute("name").value(), "tovra-run");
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

    const std::vector<pugi::xml_node> cases = testcases(document);
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_STREQ(cases[0].attribute("name").value(), "1 Оплата <&> \"кавычки\"");
    EXPECT_STREQ(cases[0].attribute("classname").value(), "tovra.catalogue");
    EXPECT_STREQ(cases[0].attribute("time").value(), "1.500");
    EXPECT_FALSE(cases[0].child("failure"));
    // A control character of the merchant's answer would make the file unreadable; it is replaced.
    EXPECT_STREQ(
        cases[0].child("system-out").text().get(),
        "2018.04.20 14:03:07|Выбран сценарий Оплата\n2018.04.20 14:03:07|{\"a\":\"]]>\xEF\xBF\xBD\xEF\xBF\xBD\"}\n");

    const pugi::xml_node failure = cases[1].child("failure");
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure.attribute("message").value(), "Неверно: Код ошибки error; Неверно: tovra_trans_id");
    // A record without a diagnosis: its mismatch lines, without their stamps.
    EXPECT_STREQ(failure.text().get(), "Неверно: Код ошибки error\nНеверно: tovra_trans_id\n");

    EXPECT_STREQ(cases[2].child("error").attribute("message").value(), "'1a' is not a valid integer value");
    EXPECT_STREQ(cases[3].child("skipped").attribute("message").value(), "not run");
    EXPECT_FALSE(cases[3].child("system-out"));
}

TEST(JUnitReport, AStoppedRunSaysWhyItsScenariosWereSkipped) {
    report::RunReport report = awkwardReport();
    report.records.push_back(std::nullopt);
    report.catalogue.items.push_back(namedScenario(5, "Прерван"));
    report.stoppedBy = "interrupted by SIGTERM";
    report.abandoned = 4;
    // The document outlives its nodes.
    const pugi::xml_document document = parsed(junitText(report));
    const std::vector<pugi::xml_node> cases = testcases(document);
    ASSERT_EQ(cases.size(), 5u);
    EXPECT_STREQ(cases[3].child("skipped").attribute("message").value(), "not run: interrupted by SIGTERM");
    EXPECT_STREQ(cases[4].child("skipped").attribute("message").value(),
                 "not run: interrupted by SIGTERM during its exchange, which was abandoned");
}

TEST(JUnitReport, ARunErrorIsOneErroredTestInPlaceOfTheScenarios) {
    const report::RunReport unfinished = report::unfinishedReport("http://127.0.0.1:1/xml");
    const std::string text = junitText(unfinished);
    EXPECT_EQ(xmlProblem(text), std::nullopt);
    const pugi::xml_document document = parsed(text);
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 1);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    EXPECT_EQ(suite.attribute("failures").as_int(), 0);
    const std::vector<pugi::xml_node> cases = testcases(document);
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_THAT(cases[0].child("error").attribute("message").value(), HasSubstr("The run has not finished"));
}

// Every hostile text, wherever outside text goes into the report, gives a file that the strict reader takes, and
// each reads back as printable() makes it.
class JUnitHostileTextTest : public ::testing::TestWithParam<HostileText> {};

TEST_P(JUnitHostileTextTest, GivesWellFormedXmlThatReadsBackAsShown) {
    const std::string& hostile = GetParam().text;
    const std::string shown = report::printable(hostile);
    report::RunReport report = awkwardReport();
    report.catalogue.version = hostile;
    report.catalogueUrl = hostile;
    report.catalogue.items[0].scenario_name = hostile;
    report.records[0]->log.push_back("2018.04.20 14:03:07|error_note=" + hostile);
    report.records[1]->mismatches.push_back("2018.04.20 14:03:07|Неверно: " + hostile);
    report.records[2]->error = hostile;
    report.stoppedBy = hostile;

    const std::string text = junitText(report);
    EXPECT_EQ(xmlProblem(text), std::nullopt) << quoted(text);
    const pugi::xml_document document = parsed(text);
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_EQ(std::string(suite.attribute("name").value()), "TOVRA SHOP API catalogue " + shown);
    EXPECT_EQ(std::string(suite.child("properties")
                              .find_child_by_attribute("property", "name", "catalogue.url")
                              .attribute("value")
                              .value()),
              shown);
    const std::vector<pugi::xml_node> cases = testcases(document);
    ASSERT_EQ(cases.size(), 4u);
    EXPECT_EQ(std::string(cases[0].attribute("name").value()), "1 " + shown);
    EXPECT_THAT(cases[0].child("system-out").text().get(), HasSubstr("|error_note=" + shown + "\n"));
    EXPECT_THAT(cases[1].child("failure").attribute("message").value(), HasSubstr("Неверно: " + shown));
    EXPECT_EQ(std::string(cases[2].child("error").attribute("message").value()), shown);
    EXPECT_EQ(std::string(cases[2].child("error").text().get()), shown);
    EXPECT_EQ(std::string(cases[3].child("skipped").attribute("message").value()), "not run: " + shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, JUnitHostileTextTest, ::testing::ValuesIn(hostileTexts()), CaseName());

// Text without markup goes over in steps of several bytes: a character that needs a reference reads back as it
// was at every offset within a step, in an attribute and in a log line alike.
TEST(JUnitReport, MarkupReadsBackWhereverItStands) {
    for (const char markup : std::string("&<>\"\t\n")) {
        for (std::size_t before = 0; before <= 17; ++before) {
            const std::string text = std::string(before, 'x') + markup + std::string(17 - before, 'y');
            report::RunReport report = awkwardReport();
            report.catalogueUrl = text;
            report.records[0]->log = {"2018.04.20 14:03:07|" + text};
            const std::string junit = junitText(report);
            EXPECT_EQ(xmlProblem(junit), std::nullopt) << quoted(junit);
            const pugi::xml_document document = parsed(junit);
            const pugi::xml_node suite = document.child("testsuites").child("testsuite");
            EXPECT_EQ(std::string(suite.child("properties")
                                      .find_child_by_attribute("property", "name", "catalogue.url")
                                      .attribute("value")
                                      .value()),
                      text)
                << before;
            EXPECT_EQ(std::string(testcases(document)[0].child("system-out").text().get()),
                      "2018.04.20 14:03:07|" + text + "\n")
                << before;
        }
    }
}

// A log goes out in pieces of many lines: one longer than a piece, lines with line feeds of their own, a line
// that ends in the middle of a character, and markup across where one piece ends and the next begins.
TEST(JUnitReport, ALongLogReadsBackLineForLine) {
    std::vector<std::string> lines;
    std::string expected;
    for (int i = 0; i < 3'000; ++i) {
        lines.push_back("2018.04.20 14:03:07|Строка " + std::to_string(i) + " <&>");
        expected += lines.back() + "\n";
    }
    lines.push_back(std::string(100'000, 'a') + "&");
    expected += lines.back() + "\n";
    lines.push_back("an answer\nover two lines");
    expected += lines.back() + "\n";
    lines.push_back("cut in a character \xD0");
    expected += "cut in a character \xEF\xBF\xBD\n";
    lines.push_back("\xB0 goes on");
    expected += "\xEF\xBF\xBD goes on\n";
    report::RunReport report = awkwardReport();
    report.records[0]->log = LogLines(lines);
    const std::string junit = junitText(report);
    EXPECT_EQ(xmlProblem(junit), std::nullopt);
    EXPECT_EQ(std::string(testcases(parsed(junit))[0].child("system-out").text().get()), expected);
}

TEST(JUnitReport, AFileIsWrittenWholeAndAPathThatCannotBeWrittenIsAnErrorNamingIt) {
    TempDir dir;
    const auto file = dir.write("junit.xml", "an earlier run's report");
    report::writeJUnitFile(awkwardReport(), file);
    EXPECT_EQ(TempDir::read(file), junitText(awkwardReport()));
    try {
        report::writeJUnitFile(awkwardReport(), "/nonexistent/folder/junit.xml");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("/nonexistent/folder/junit.xml"));
    }
}

} // namespace
} // namespace tovra::test
