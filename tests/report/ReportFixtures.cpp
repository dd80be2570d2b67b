#include "tests/report/ReportFixtures.h"

namespace tovra::test {
namespace {

using Verdict = ScenarioRecord::Verdict;

TTovrAPIScenario scenario(int id, std::string name, int successor = 0) {
    TTovrAPIScenario result;
    result.scenario_id = id;
    result.scenario_name = std::move(name);
    result.scenario_desc = "Описание сценария " + std::to_string(id);
    result.sc_goto = successor;
    return result;
}

ScenarioRecord record(std::size_t position, Verdict verdict, std::vector<std::string> log) {
    ScenarioRecord result;
    result.position = position;
    result.verdict = verdict;
    result.log = LogLines(log);
    result.elapsed = std::chrono::milliseconds(12 + static_cast<int>(position));
    return result;
}

} // namespace

report::RunReport sampleReport() {
    report::RunReport report;
    report.catalogueUrl = "http://127.0.0.1:8088/xml?a=1&b=<2>";
    report.prepareUrl = "http://127.0.0.1:8089/prepare";
    report.completeUrl = "http://127.0.0.1:8089/complete";
    report.serviceId = "20117";
    report.started = std::chrono::sys_days{std::chrono::year{2018} / 4 / 20} + std::chrono::hours{14} +
                     std::chrono::minutes{3} + std::chrono::seconds{7};
    report.elapsed = std::chrono::milliseconds(1520);
    report.catalogue.version = "7 <beta>";
    report.catalogue.items = {scenario(1, "Prepare: оплата", 2),        scenario(2, "Complete: оплата"),
                              scenario(3, "Prepare: неверная подпись"), scenario(4, "Неверное действие"),
                              scenario(5, "Prepare <повтор>", 6),       scenario(6, "Complete: повтор", 7),
                              scenario(7, "Complete: повтор ещё раз"),  scenario(8, "Цикл: первый", 9),
                              scenario(9, "Цикл: второй", 8),           scenario(10, hostileText)};

    const std::string stamp = "2018.04.20 14:03:07|";
    ScenarioRecord complete =
        record(1, Verdict::Failed,
               {stamp + "Выбран сценарий 2", stamp + "{\"error\":\"-103\",\"error_note\":\"" + hostileText + "\"}",
                stamp + "                    Неверно: Код ошибки error"});
    complete.mismatches = {stamp + "                    Неверно: Код ошибки error"};
    ScenarioRecord error = record(3, Verdict::Error, {stamp + "Выбран сценарий 4"});
    error.error = "'1a' is not a valid integer value";
    ScenarioRecord repeat = record(4, Verdict::Failed, {stamp + "Выбран сценарий 5"});
    repeat.mismatches = {stamp + "                    Неверно: merchant_prepare_id",
                         stamp + "                    Неверно: Код ошибки error"};
    report.records = {record(0, Verdict::Passed, {stamp + "Выбран сценарий 1", stamp + "Сценарий завершен УСПЕШНО"}),
                      complete,
                      record(2, Verdict::Passed, {stamp + "Выбран сценарий 3"}),
                      error,
                      repeat,
                      std::nullopt,
                      std::nullopt,
                      record(7, Verdict::Passed, {stamp + "Выбран сценарий 8"}),
                      record(8, Verdict::Passed, {stamp + "Выбран сценарий 9"}),
                      std::nullopt};
    return report;
}

} // namespace tovra::test
