// The run page and the HTTP archive of a 1,000-scenario run: the time to write each, and the time the page takes
// to open in headless Chromium, each beside a bare baseline (a plain HTML table of the same rows with no style or
// script; the same exchanges dumped as one nlohmann document).
#include "report/HarArchive.h"
#include "report/HtmlPage.h"
#include "tests/support/HeadlessChromium.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

constexpr int scenarioCount = 1'000;

// The run as the runner's 1,000-scenario benchmark makes it: five hundred Prepare -> Complete chains, every
// scenario passed but one chain broken in the middle, each with the log lines and the exchange of a real run.
struct BenchRun {
    tovra::report::RunReport report;
    std::vector<tovra::report::RecordedExchange> exchanges;
};

BenchRun benchRun() {
    BenchRun run;
    tovra::report::RunReport& report = run.report;
    report.catalogueUrl = "http://127.0.0.1:8088/";
    report.prepareUrl = "http://127.0.0.1:8089/prepare";
    report.completeUrl = "http://127.0.0.1:8089/complete";
    report.serviceId = "20117";
    report.started = std::chrono::system_clock::now();
    report.elapsed = std::chrono::seconds(2);
    report.catalogue.version = "bench-1000";
    const std::string stamp = "2018.04.20 14:03:07|";
    for (int i = 0; i < scenarioCount; ++i) {
        const bool prepare = i % 2 == 0;
        const std::string chain = std::to_string(i / 2);
        tovra::TTovrAPIScenario scenario;
        scenario.scenario_id = i + 1;
        scenario.scenario_name = std::string(prepare ? "Prepare" : "Complete") + " заказа " + chain;
        scenario.scenario_desc = "Оплата заказа -1 в транзакции " + chain;
        scenario.sc_goto = prepare ? i + 2 : 0;
        report.catalogue.items.push_back(scenario);

        tovra::ScenarioRecord record;
        record.position = static_cast<std::size_t>(i);
        record.verdict = i == 500 ? tovra::ScenarioRecord::Verdict::Failed : tovra::ScenarioRecord::Verdict::Passed;
        record.elapsed = std::chrono::microseconds(900);
        record.log = {stamp + "Выбран сценарий " + scenario.scenario_name,
                      stamp + "tovra_trans_id=" + std::to_string(800'000 + i / 2),
                      stamp + "service_id=20117",
                      stamp + "merchant_trans_id=ORDER-1",
                      stamp + "merchant_prepare_id=" + (prepare ? "" : "17"),
                      stamp + "amount=15000",
                      stamp + "action=" + (prepare ? "0" : "1"),
                      stamp + "error=0",
                      stamp + "sign_time=2018-04-20 14:03:07",
                      stamp + "sign_string=0cc175b9c0f1b6a831c399e269772661",
                      stamp + "Ответ: {\"tovra_trans_id\":\"" + std::to_string(800'000 + i / 2) +
                          "\",\"merchant_trans_id\":\"ORDER-1\",\"merchant_prepare_id\":\"17\",\"error\":\"0\","
                          "\"error_note\":\"Success\"}",
                      stamp + "Сценарий завершен УСПЕШНО"};
        if (i == 500) {
            record.mismatches = {stamp + "                    Неверно: Код ошибки error"};
            record.log.push_back(record.mismatches.front());
        }
        report.records.push_back(i == 501 ? std::nullopt : std::optional(record));

        tovra::HttpExchange exchange;
        exchange.method = "POST";
        exchange.url = prepare ? report.prepareUrl : report.completeUrl;
        exchange.httpVersion = "HTTP/1.0";
        exchange.requestHeaders = {{"Host", "127.0.0.1:8089"},
                                   {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0"},
                                   {"Accept", "*/*"},
                                   {"Content-Length", "241"},
                                   {"Content-Type", "application/x-www-form-urlencoded"}};
        exchange.requestBody = "tovra_trans_id=800000&service_id=20117&merchant_trans_id=ORDER-1&"
                               "merchant_prepare_id=17&amount=15000&action=1&error=0&error_note=&sign_time=2018-04-20+"
                               "14%3A03%3A07&sign_string=0cc175b9c0f1b6a831c399e269772661&tovra_paydoc_id=900000";
        exchange.requestSent = true;
        exchange.statusLine = "HTTP/1.1 200 OK";
        exchange.status = 200;
        exchange.responseHeaders = {{"Content-Type", "application/json"}, {"Content-Length", "120"}};
        exchange.responseBody =
            "{\"tovra_trans_id\":\"800000\",\"merchant_trans_id\":\"ORDER-1\",\"merchant_prepare_id\""
            ":\"17\",\"error\":\"0\",\"error_note\":\"Success\"}";
        exchange.started = report.started;
        exchange.timings.nameResolved = std::chrono::microseconds(20);
        exchange.timings.connected = std::chrono::microseconds(90);
        exchange.timings.requestStarted = std::chrono::microseconds(100);
        exchange.timings.requestSent = std::chrono::microseconds(110);
        exchange.timings.firstByte = std::chrono::microseconds(600);
        exchange.timings.total = std::chrono::microseconds(620);
        run.exchanges.push_back({std::move(exchange), "scenario " + std::to_string(i + 1)});
    }
    return run;
}

const BenchRun& theRun() {
    static const BenchRun run = benchRun();
    return run;
}

// The text with "<" and "&" as references, the runs between them copied whole.
void appendEscaped(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '<' || text[at] == '&') {
            out.append(text.substr(from, at - from));
            out += text[at] == '<' ? "&lt;" : "&amp;";
            from = at + 1;
        }
    }
    out.append(text.substr(from));
}

// What a competent engineer would write with nothing but the standard library: one table, one row per scenario,
// its log in a cell.
std::string barePage(const tovra::report::RunReport& report) {
    std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>run</title></head><body><table>";
    std::size_t logs = 0;
    for (const auto& record : report.records) {
        logs += record ? record->log.text().size() : 0;
    }
    out.reserve(logs + 128 * report.records.size());
    for (std::size_t i = 0; i < report.records.size(); ++i) {
        const auto& record = report.records[i];
        out += "<tr><td>";
        out += std::to_string(report.catalogue.items[i].scenario_id);
        out += "</td><td>";
        appendEscaped(out, report.catalogue.items[i].scenario_name);
        out += "</td><td>";
        out += record ? (record->verdict == tovra::ScenarioRecord::Verdict::Passed ? "passed" : "failed") : "not run";
        out += "</td><td><pre>";
        if (record) {
            appendEscaped(out, record->log.text()); // each line followed by its line feed
        }
        out += "</pre></td></tr>";
    }
    return out + "</table></body></html>";
}

void PageWriteProject(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovra::report::htmlPage(theRun().report));
    }
    state.counters["bytes"] = static_cast<double>(tovra::report::htmlPage(theRun().report).size());
}

void PageWriteBaseline(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(barePage(theRun().report));
    }
    state.counters["bytes"] = static_cast<double>(barePage(theRun().report).size());
}

void HarWriteProject(benchmark::State& state) {
    for (auto _ : state) {
        std::ostringstream out;
        tovra::report::writeHar(theRun().exchanges, {"tovra-run", "1"}, out);
        benchmark::DoNotOptimize(out.str());
    }
}

// The same entries' main parts put into one nlohmann document and dumped.
void HarWriteBaseline(benchmark::State& state) {
    for (auto _ : state) {
        nlohmann::json entries = nlohmann::json::array();
        for (const tovra::report::RecordedExchange& recorded : theRun().exchanges) {
            const tovra::HttpExchange& e = recorded.exchange;
            nlohmann::json headers = nlohmann::json::array();
            for (const tovra::HttpHeader& header : e.requestHeaders) {
                headers.push_back({{"name", header.name}, {"value", header.value}});
            }
            entries.push_back({{"request",
                                {{"method", e.method},
                                 {"url", e.url},
                                 {"headers", headers},
                                 {"postData", {{"text", e.requestBody}}}}},
                               {"response", {{"status", e.status}, {"content", {{"text", e.responseBody}}}}}});
        }
        benchmark::DoNotOptimize(nlohmann::json{{"log", {{"entries", entries}}}}.dump());
    }
}

// Opens the page in a frame of a measuring page and reads how long it took until it was loaded, its script run
// and its layout done; Chromium's own start is not counted.
void openPage(benchmark::State& state, const std::string& html) {
    if (const std::optional<std::string> why = tovra::test::chromiumUnavailable()) {
        state.SkipWithError(why->c_str());
        return;
    }
    tovra::test::TempDir dir;
    dir.write("page.html", html);
    const std::filesystem::path measuring = dir.write("measure.html", R"(<!DOCTYPE html><html><body>
<pre id="result">none</pre><script>
const started = performance.now();
const frame = document.createElement("iframe");
frame.width = 1280;
frame.height = 900;
frame.onload = () => {
    const height = frame.contentDocument.documentElement.getBoundingClientRect().height;
    document.getElementById("result").textContent = (performance.now() - started).toFixed(3) + " " + height;
};
frame.src = "page.html";
document.body.appendChild(frame);
</script></body></html>)");
    tovra::test::ChromiumOptions options;
    options.fileAccessFromFiles = true;
    const std::regex result(R"(<pre id="result">([0-9.]+) )");
    for (auto _ : state) {
        const tovra::test::ChromiumRun run = tovra::test::openInChromium(measuring, dir.path(), options);
        std::smatch found;
        if (!std::regex_search(run.dom, found, result)) {
            state.SkipWithError("the measuring page reported nothing");
            return;
        }
        state.SetIterationTime(std::stod(found[1].str()) / 1000.0);
    }
    state.counters["bytes"] = static_cast<double>(html.size());
}

void PageOpenProject(benchmark::State& state) {
    openPage(state, tovra::report::htmlPage(theRun().report));
}

void PageOpenBaseline(benchmark::State& state) {
    openPage(state, barePage(theRun().report));
}

} // namespace

BENCHMARK(PageWriteProject)->Name("PageWrite/project")->Unit(benchmark::kMillisecond);
BENCHMARK(PageWriteBaseline)->Name("PageWrite/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(HarWriteProject)->Name("HarWrite/project")->Unit(benchmark::kMillisecond);
BENCHMARK(HarWriteBaseline)->Name("HarWrite/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(PageOpenProject)->Name("PageOpen/project")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PageOpenBaseline)->Name("PageOpen/baseline")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
