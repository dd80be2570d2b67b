#include "runner/RunReport.h"

#include "runner/ConsoleToolkit.h"

#include <pugixml.hpp>

#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace tovra::runner {
namespace {

using Verdict = ScenarioRecord::Verdict;

std::string seconds(std::chrono::steady_clock::duration duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(duration).count());
    return text;
}

std::string scenarioTitle(const TTovrAPIScenario& scenario) {
    return std::to_string(scenario.scenario_id) + " " + scenario.scenario_name;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// A logged line without its "yyyy.mm.dd hh:mm:ss|" stamp and the blanks that indent a mismatch.
std::string_view bareText(std::string_view line) {
    if (const auto bar = line.find('|'); bar != std::string_view::npos) {
        line.remove_prefix(bar + 1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    return line;
}

void addText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(printable(text).c_str());
}

} // namespace

RunReport::Totals RunReport::totals() const {
    Totals result;
    for (const std::optional<ScenarioRecord>& record : records) {
        if (!record) {
            ++result.notRun;
        } else if (record->verdict == Verdict::Passed) {
            ++result.passed;
        } else if (record->verdict == Verdict::Failed) {
            ++result.failed;
        } else {
            ++result.errors;
        }
    }
    return result;
}

void writeJUnit(const RunReport& report, const std::filesystem::path& file) {
    const RunReport::Totals totals = report.totals();
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node suites = document.append_child("testsuites");
    suites.append_attribute("name") = "tovra-run";
    suites.append_attribute("tests") = static_cast<unsigned long long>(report.records.size());
    suites.append_attribute("failures") = static_cast<unsigned long long>(totals.failed);
    suites.append_attribute("errors") = static_cast<unsigned long long>(totals.errors);
    suites.append_attribute("skipped") = static_cast<unsigned long long>(totals.notRun);
    suites.append_attribute("time") = seconds(report.elapsed).c_str();

    pugi::xml_node suite = suites.append_child("testsuite");
    suite.append_attribute("name") = printable("TOVRA SHOP API catalogue " + report.catalogue.version).c_str();
    suite.append_attribute("tests") = static_cast<unsigned long long>(report.records.size());
    suite.append_attribute("failures") = static_cast<unsigned long long>(totals.failed);
    suite.append_attribute("errors") = static_cast<unsigned long long>(totals.errors);
    suite.append_attribute("skipped") = static_cast<unsigned long long>(totals.notRun);
    suite.append_attribute("time") = seconds(report.elapsed).c_str();
    pugi::xml_node properties = suite.append_child("properties");
    const auto property = [&properties](const char* name, const std::string& value) {
        pugi::xml_node node = properties.append_child("property");
        node.append_attribute("name") = name;
        node.append_attribute("value") = printable(value).c_str();
    };
    property("catalogue.version", report.catalogue.version);
    property("catalogue.url", report.catalogueUrl);

    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const TTovrAPIScenario& scenario = report.catalogue.items.at(i);
        const std::optional<ScenarioRecord>& record = report.records[i];
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("classname") = "tovra.catalogue";
        testcase.append_attribute("name") = printable(scenarioTitle(scenario)).c_str();
        testcase.append_attribute("time") = record ? seconds(record->elapsed).c_str() : "0.000";
        if (!record) {
            testcase.append_child("skipped").append_attribute("message") = "not run";
            continue;
        }
        if (record->verdict == Verdict::Failed) {
            std::string message;
            for (const std::string& line : record->mismatches) {
                message += (message.empty() ? "" : "; ") + std::string(bareText(line));
            }
            pugi::xml_node failure = testcase.append_child("failure");
            failure.append_attribute("type") = "mismatch";
            failure.append_attribute("message") = printable(message).c_str();
            failure.text().set(printable(joined(record->mismatches)).c_str());
        } else if (record->verdict == Verdict::Error) {
            pugi::xml_node error = testcase.append_child("error");
            error.append_attribute("type") = "error";
            error.append_attribute("message") = printable(record->error).c_str();
            error.text().set(printable(record->error).c_str());
        }
        addText(testcase, "system-out", joined(record->log));
    }

    if (!document.save_file(file.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
        throw std::runtime_error("cannot write the JUnit report " + file.string());
    }
}

void writeSummary(const RunReport& report, std::ostream& out, bool colour) {
    const auto painted = [colour](const char* code, const std::string& text) {
        return colour ? "\x1b[" + std::string(code) + "m" + text + "\x1b[0m" : text;
    };
    const auto verdictText = [&painted](const std::optional<ScenarioRecord>& record) {
        // Padded before colouring, so that the escapes do not count as width.
        if (!record) {
            return painted("33", "not run");
        }
        switch (record->verdict) {
        case Verdict::Passed:
            return painted("32", "passed ");
        case Verdict::Failed:
            return painted("31", "FAILED ");
        case Verdict::Error:
            break;
        }
        return painted("1;31", "ERROR  ");
    };

    out << "\nCatalogue " << printable(report.catalogue.version) << ":\n";
    out << "      ID  Verdict    Time    Scenario\n";
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const TTovrAPIScenario& scenario = report.catalogue.items.at(i);
        const std::optional<ScenarioRecord>& record = report.records[i];
        char head[64];
        std::snprintf(head, sizeof head, "%8d  ", static_cast<int>(scenario.scenario_id));
        char time[32];
        std::snprintf(time, sizeof time, " %7s s  ", record ? seconds(record->elapsed).c_str() : "-");
        out << head << verdictText(record) << time << printable(scenario.scenario_name) << "\n";
    }
    const RunReport::Totals totals = report.totals();
    out << report.records.size() << " scenarios: " << totals.passed << " passed, " << totals.failed << " failed, "
        << totals.errors << " errors, " << totals.notRun << " not run (" << seconds(report.elapsed) << " s)"
        << std::endl;
}

} // namespace tovra::runner
