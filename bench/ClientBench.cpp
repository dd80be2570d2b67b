// Every payment call encodes its eleven fields and signs them with an MD5 digest; these measure one call's worth
// of each, with values of the lengths and alphabets a real scenario carries.
#include "client/FormEncoder.h"
#include "client/uJSONRequester.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> prepareFields() {
    return {
        "tovra_trans_id=3145567890",
        "service_id=10021",
        "merchant_trans_id=order-2018-04-20/0001",
        "merchant_prepare_id=",
        "amount=15000.50",
        "action=0",
        "error=0",
        "error_note=Успешно проведено",
        "sign_time=2018-04-20 13:03:07",
        "sign_string=0f6a2cbf4c7b51e6e2dd2d4e1c8a7a3b",
        "tovra_paydoc_id=778899",
    };
}

void FormBodyOfAPrepareCall(benchmark::State& state) {
    const std::vector<std::string> fields = prepareFields();
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovra::formBody(fields));
    }
}
BENCHMARK(FormBodyOfAPrepareCall);

void Md5OfAPrepareCallsSignText(benchmark::State& state) {
    // tovra_trans_id, service_id, secret key, merchant_trans_id, merchant_prepare_id, amount, action, sign_time
    const std::string signText = "314556789010021Секретный-ключ-42order-2018-04-20/000115000.5002018-04-20 13:03:07";
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovra::TTovraRequester::md5(signText));
    }
}
BENCHMARK(Md5OfAPrepareCallsSignText);

} // namespace

BENCHMARK_MAIN();
