// The load action reads the whole catalogue on the window's thread; these measure reading catalogues from the
// usual size up to one that fills the requester's default body limit, so that a slow reader shows before users do.
#include "client/CatalogueDocument.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string catalogueOf(std::size_t scenarios) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tovra_api>\n  <version>12</version>\n"
                      "  <url_reg>https://pay.example/api/register</url_reg>\n";
    for (std::size_t i = 1; i <= scenarios; ++i) {
        const std::string n = std::to_string(i);
        xml += "  <scenario>\n    <scenario_id>" + n + "</scenario_id>\n    <scenario_name>Оплата заказа " + n +
               "</scenario_name>\n    <scenario_desc><![CDATA[Проверка ответа на Prepare с ошибкой -" + n +
               "]]></scenario_desc>\n    <req_tovra_trans_id>31455678" + n +
               "</req_tovra_trans_id>\n    <req_amount>15000.50</req_amount>\n"
               "    <req_merchant_trans_id>-" +
               n +
               "</req_merchant_trans_id>\n"
               "    <req_merchant_prepare_id></req_merchant_prepare_id>\n    <req_action>0</req_action>\n"
               "    <req_error>0</req_error>\n    <req_error_note>Успешно</req_error_note>\n"
               "    <req_tovra_paydoc_id>778899</req_tovra_paydoc_id>\n    <req_secret_key/>\n"
               "    <rep_tovra_trans_id/>\n    <rep_merchant_trans_id/>\n    <rep_merchant_prepare_id/>\n"
               "    <rep_merchant_confirm_id/>\n    <rep_error>-" +
               n +
               "</rep_error>\n"
               "    <rep_error_note>Ошибка &amp; отказ</rep_error_note>\n    <goto>0</goto>\n  </scenario>\n";
    }
    return xml + "  <sign>c2lnbg==\n</sign>\n</tovra_api>\n";
}

void ReadCatalogue(benchmark::State& state) {
    const std::string document = catalogueOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        tovra::TTovraScenarioList list;
        benchmark::DoNotOptimize(tovra::readCatalogueDocument(document, list));
        benchmark::DoNotOptimize(list.items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(document.size()));
}
// About 20 scenarios is a real catalogue; 20000 is close to the 16 MiB body limit.
BENCHMARK(ReadCatalogue)->Arg(20)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
