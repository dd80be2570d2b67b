#pragma once

#include "report/RunReport.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace tovra::test {

inline TTovrAPIScenario namedScenario(int id, const std::string& name) {
    TTovrAPIScenario result;
    result.scenario_id = id;
    result.scenario_name = name;
    return result;
}

inline ScenarioRecord recordOf(std::size_t position, ScenarioRecord::Verdict verdict) {
    ScenarioRecord result;
    result.position = position;
    result.verdict = verdict;
    result.elapsed = std::chrono::milliseconds(1500);
    return result;
}

// Four scenarios, one of each verdict, with markup and control characters where a catalogue or a merchant could
// put them.
inline report::RunReport awkwardReport() {
    using Verdict = ScenarioRecord::Verdict;
    report::RunReport report;
    report.catalogueUrl = "http://127.0.0.1:1/xml?a=1&b=\"2\"";
    report.catalogue.version = "7 <beta>";
    report.catalogue.items = {namedScenario(1, "Оплата <&> \"кавычки\""), namedScenario(2, "Неверная подпись"),
                              namedScenario(3, "Ошибка"), namedScenario(4, "Не запускался")};
    ScenarioRecord passed = recordOf(0, Verdict::Passed);
    passed.log = {"2018.04.20 14:03:07|Выбран сценарий Оплата", "2018.04.20 14:03:07|{\"a\":\"]]>\x01\x1b\"}"};
    ScenarioRecord failed = recordOf(1, Verdict::Failed);
    failed.mismatches = {"2018.04.20 14:03:07|                    Неверно: Код ошибки error",
                         "2018.04.20 14:03:07|                    Неверно: tovra_trans_id"};
    failed.log = LogLines(failed.mismatches);
    ScenarioRecord error = recordOf(2, Verdict::Error);
    error.error = "'1a' is not a valid integer value";
    report.records = {passed, failed, error, std::nullopt};
    report.elapsed = std::chrono::milliseconds(4500);
    return report;
}

// Texts that no report may write as they stand: characters XML 1.0 forbids, bytes that are no UTF-8, markup.
struct HostileText {
    const char* name;
    std::string text;
};

inline void PrintTo(const HostileText& c, std::ostream* os) {
    *os << c.name;
}

inline std::vector<HostileText> hostileTexts() {
    std::string everyC0;
    for (char c = 0; c < 0x20; ++c) {
        everyC0 += c;
    }
    everyC0 += "end";
    return {
        {"NonCharacterFFFE", "a\xEF\xBF\xBE"
                             "b"},
        {"NonCharacterFFFF", "\xEF\xBF\xBF"},
        {"EveryC0Control", everyC0},
        {"DeleteAndC1", "\x7F\xC2\x80\xC2\x85\xC2\x9B[31m\xC2\x9F"},
        {"LoneSurrogates", "\xED\xA0\x80\xED\xBF\xBF"},
        {"NoUtf8", "\xFF\xFE\xC0\xAF\x80\xE2\x82"},
        {"Markup", "<script>alert(1)</script> &amp; ]]> \"'` | **x** [a](b)"},
        {"LineBreaks", "one\r\ntwo\nthree\tfour"},
        // Four blanks open a Markdown code block, two at a line's end a line break.
        {"Blanks", "    four blanks before, two after  "},
    };
}

} // namespace tovra::test
