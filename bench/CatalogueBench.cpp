// The load action decodes the catalogue's body, reads it and checks its signature on the window's thread. These
// measure that path beside the same work done with the bare libraries (pugixml reading the document and copying
// the nineteen texts of each scenario, one OpenSSL verify-recover), so that a slow step shows as a ratio.
#include "client/CatalogueDocument.h"
#include "client/Charset.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string catalogueOf(std::size_t scenarios, const std::string& sign = "c2lnbg==\n") {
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
    return xml + "  <sign>" + sign + "</sign>\n</tovra_api>\n";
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

// The catalogue as the sandbox would serve it: its sign is the digest of its integrity text under a private key.
struct SignedCatalogue {
    tovra::test::TempDir dir;
    tovra::test::KeyFiles keys = tovra::test::writeKeyFiles(dir);
    std::string body;

    explicit SignedCatalogue(std::size_t scenarios) {
        tovra::TTovraScenarioList list;
        if (tovra::readCatalogueDocument(catalogueOf(scenarios), list)) {
            throw std::runtime_error("the generated catalogue does not read");
        }
        tovra::TRSAData data;
        data.DecryptedData = tovra::TTovraRequester::md5(tovra::catalogueIntegrityText(list));
        tovra::TRSAOpenSSL(keys.publicKey.string(), keys.privateKey.string()).PrivateEncrypt(data);
        if (data.ErrorResult != 0) {
            throw std::runtime_error(data.ErrorMessage);
        }
        body = catalogueOf(scenarios, data.CryptedData);
    }
};

// What loading a catalogue does: the body decoded as its Content-Type says, the document read where it lies into
// the list, and the sign checked against the list's integrity text, the public key read from its file as the window
// does. The exchange hands its body over to the decoder; the copy that stands in for the received body is not
// timed, as the baseline does not receive one either.
void CatalogueProject(benchmark::State& state) {
    const SignedCatalogue catalogue(static_cast<std::size_t>(state.range(0)));
    const tovra::TRSAOpenSSL cipher(catalogue.keys.publicKey.string(), "");
    for (auto _ : state) {
        state.PauseTiming();
        std::string received = catalogue.body;
        state.ResumeTiming();
        std::string text = tovra::decodeOwnedBody(std::move(received), "text/xml; charset=utf-8");
        tovra::TTovraScenarioList list;
        if (tovra::readOwnedCatalogueDocument(std::move(text), list)) {
            state.SkipWithError("the catalogue does not read");
            break;
        }
        const std::string digest = tovra::TTovraRequester::md5(tovra::catalogueIntegrityText(list));
        tovra::TRSAData data;
        data.CryptedData = list.sign;
        cipher.PublicDecrypt(data);
        if (data.ErrorResult != 0 || data.DecryptedData != digest) {
            state.SkipWithError("the catalogue's sign does not check");
            break;
        }
        benchmark::DoNotOptimize(list.items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(catalogue.body.size()));
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// The same document read by pugixml alone with its default options, each scenario's nineteen texts copied out,
// and one PKCS #1 verify-recover of a 32-byte digest under a 2048-bit key made here.
void CatalogueBaseline(benchmark::State& state) {
    const std::string body = catalogueOf(static_cast<std::size_t>(state.range(0)));
    const Pkey key(EVP_RSA_gen(2048));
    const std::string digest = "9e107d9d372bb6826bd81d3542a419d6";
    std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    {
        const PkeyCtx context(EVP_PKEY_CTX_new(key.get(), nullptr));
        std::size_t length = signature.size();
        if (!context || EVP_PKEY_sign_init(context.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
            EVP_PKEY_sign(context.get(), signature.data(), &length,
                          reinterpret_cast<const unsigned char*>(digest.data()), digest.size()) <= 0) {
            state.SkipWithError("the baseline's signature could not be made");
            return;
        }
    }
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) {
            state.SkipWithError("the catalogue does not parse");
            break;
        }
        // The leanest copy: the document lists the nineteen in order, so each child's text goes to the next slot.
        std::vector<std::array<std::string, 19>> scenarios;
        for (const pugi::xml_node scenario : document.document_element().children("scenario")) {
            std::array<std::string, 19>& texts = scenarios.emplace_back();
            std::size_t slot = 0;
            for (pugi::xml_node child = scenario.first_child(); child && slot < texts.size();
                 child = child.next_sibling()) {
                texts[slot++] = child.text().get();
            }
        }
        const PkeyCtx context(EVP_PKEY_CTX_new(key.get(), nullptr));
        std::vector<unsigned char> recovered(signature.size());
        std::size_t length = recovered.size();
        if (!context || EVP_PKEY_verify_recover_init(context.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
            EVP_PKEY_verify_recover(context.get(), recovered.data(), &length, signature.data(), signature.size()) <=
                0 ||
            std::string(recovered.begin(), recovered.begin() + static_cast<std::ptrdiff_t>(length)) != digest) {
            state.SkipWithError("the baseline's signature does not check");
            break;
        }
        benchmark::DoNotOptimize(scenarios.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(body.size()));
}

// Interleaved per size, so that both sides of a ratio run under the same machine load.
[[maybe_unused]] const bool kRegistered = [] {
    for (const std::int64_t scenarios : {1'000, 10'000, 100'000}) {
        benchmark::RegisterBenchmark("Catalogue/project", CatalogueProject)
            ->Arg(scenarios)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Catalogue/baseline", CatalogueBaseline)
            ->Arg(scenarios)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
