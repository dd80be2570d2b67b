// The load action decodes the catalogue's body, reads it and checks its signature on the window's thread. These
// measure that path beside the same work done with the bare libraries: the body's UTF-8 checked, pugixml reading
// it in place, the scenarios' records reserved and filled, the integrity text built and digested, the sign
// decoded and checked with OpenSSL against the key read from its file. Neither side's timing holds the copy of
// the body that the exchange would hand over.
#include "bench/BareCrypto.h"
#include "bench/BareHttp.h"
#include "client/CatalogueDocument.h"
#include "client/Charset.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <system_error>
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

    // The integrity text is written as catalogueOf's values give it, without reading the document: at a million
    // scenarios a read would hold gigabytes more. Should it differ from the reader's, the project's side says so.
    explicit SignedCatalogue(std::size_t scenarios) {
        std::string integrity = "12;" + std::to_string(scenarios) + ";";
        for (std::size_t i = 1; i <= scenarios; ++i) {
            integrity += std::to_string(i) + "=-" + std::to_string(i) + ";";
        }
        for (std::size_t i = 1; i <= scenarios; ++i) {
            integrity += std::to_string(i) + "=0;";
        }
        tovra::TRSAData data;
        data.DecryptedData = tovra::TTovraRequester::md5(integrity);
        tovra::TRSAOpenSSL(keys.publicKey.string(), keys.privateKey.string()).PrivateEncrypt(data);
        if (data.ErrorResult != 0) {
            throw std::runtime_error(data.ErrorMessage);
        }
        body = catalogueOf(scenarios, data.CryptedData);
    }
};

// The catalogue of the size asked for, made once for both sides and every round of that size in a row; only the
// latest is kept, so that a million scenarios' body is not held while the smaller sizes run.
const SignedCatalogue& signedCatalogue(std::size_t scenarios) {
    static std::unique_ptr<SignedCatalogue> kept;
    static std::size_t keptSize = 0;
    if (!kept || keptSize != scenarios) {
        kept.reset();
        kept = std::make_unique<SignedCatalogue>(scenarios);
        keptSize = scenarios;
    }
    return *kept;
}

// What loading a catalogue does: the body decoded as its Content-Type says, the document read where it lies into
// the list, and the sign checked against the list's integrity text, the public key read from its file as the window
// does. The exchange hands its body over to the decoder; the copy that stands in for the received body is not
// timed, as the baseline does not receive one either.
void CatalogueProject(benchmark::State& state) {
    const SignedCatalogue& catalogue = signedCatalogue(static_cast<std::size_t>(state.range(0)));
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

// The nineteen elements of a scenario in the order catalogues list them, with the field each text goes to (the
// id and the successor, integers, have none).
using Text = std::string tovra::TTovrAPIScenario::*;
struct Field {
    const char* name;
    Text text;
};
constexpr std::array<Field, 19> kFields{{
    {"scenario_id", nullptr},
    {"scenario_name", &tovra::TTovrAPIScenario::scenario_name},
    {"scenario_desc", &tovra::TTovrAPIScenario::scenario_desc},
    {"req_tovra_trans_id", &tovra::TTovrAPIScenario::req_tovra_trans_id},
    {"req_amount", &tovra::TTovrAPIScenario::req_amount},
    {"req_merchant_trans_id", &tovra::TTovrAPIScenario::req_merchant_trans_id},
    {"req_merchant_prepare_id", &tovra::TTovrAPIScenario::req_merchant_prepare_id},
    {"req_action", &tovra::TTovrAPIScenario::req_action},
    {"req_error", &tovra::TTovrAPIScenario::req_error},
    {"req_error_note", &tovra::TTovrAPIScenario::req_error_note},
    {"req_tovra_paydoc_id", &tovra::TTovrAPIScenario::req_tovra_paydoc_id},
    {"req_secret_key", &tovra::TTovrAPIScenario::req_secret_key},
    {"rep_tovra_trans_id", &tovra::TTovrAPIScenario::rep_tovra_trans_id},
    {"rep_merchant_trans_id", &tovra::TTovrAPIScenario::rep_merchant_trans_id},
    {"rep_merchant_prepare_id", &tovra::TTovrAPIScenario::rep_merchant_prepare_id},
    {"rep_merchant_confirm_id", &tovra::TTovrAPIScenario::rep_merchant_confirm_id},
    {"rep_error", &tovra::TTovrAPIScenario::rep_error},
    {"rep_error_note", &tovra::TTovrAPIScenario::rep_error_note},
    {"goto", nullptr},
}};

bool readInteger(const char* text, std::int32_t& value) {
    const std::size_t length = std::strlen(text);
    const auto [end, error] = std::from_chars(text, text + length, value);
    return error == std::errc() && end == text + length;
}

// The same work as the project's side with the bare libraries: the body checked as UTF-8, read where it lies by
// pugixml, each scenario's nineteen children read in one pass (in the order catalogues list them, any order
// taken) into records reserved for them, the integrity text built and MD5-digested, and the base64 sign decoded
// and verify-recovered under the public key read from its PEM file, then compared with the digest.
void CatalogueBaseline(benchmark::State& state) {
    const SignedCatalogue& catalogue = signedCatalogue(static_cast<std::size_t>(state.range(0)));
    const std::string keyFile = catalogue.keys.publicKey.string();
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = catalogue.body;
        state.ResumeTiming();
        if (!tovra::bench::validUtf8(body)) {
            state.SkipWithError("the catalogue is no UTF-8");
            break;
        }
        pugi::xml_document document;
        if (!document.load_buffer_inplace(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8)) {
            state.SkipWithError("the catalogue does not parse");
            break;
        }
        const pugi::xml_node root = document.document_element();
        tovra::TTovraScenarioList list;
        std::size_t count = 0;
        for (pugi::xml_node node = root.child("scenario"); node; node = node.next_sibling("scenario")) {
            ++count;
        }
        list.items.reserve(count);
        bool read = true;
        for (pugi::xml_node node = root.first_child(); node && read; node = node.next_sibling()) {
            const char* name = node.name();
            if (std::strcmp(name, "scenario") != 0) {
                if (std::strcmp(name, "version") == 0) {
                    list.version = node.child_value();
                } else if (std::strcmp(name, "sign") == 0) {
                    list.sign = node.child_value();
                } else if (std::strcmp(name, "url_reg") == 0) {
                    list.url_reg = node.child_value();
                }
                continue;
            }
            tovra::TTovrAPIScenario& scenario = list.items.emplace_back();
            std::size_t next = 0;
            std::size_t found = 0;
            for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                const char* childName = child.name();
                std::size_t index = next;
                if (index >= kFields.size() || std::strcmp(childName, kFields[index].name) != 0) {
                    for (index = 0; index < kFields.size() && std::strcmp(childName, kFields[index].name) != 0;
                         ++index) {
                    }
                    if (index == kFields.size()) {
                        continue;
                    }
                }
                next = index + 1;
                ++found;
                const char* value = child.child_value();
                if (kFields[index].text != nullptr) {
                    scenario.*kFields[index].text = value;
                } else if (!readInteger(value, index == 0 ? scenario.scenario_id : scenario.sc_goto)) {
                    read = false;
                }
            }
            read = read && found == kFields.size();
        }
        if (!read) {
            state.SkipWithError("a scenario does not read");
            break;
        }

        std::string text = list.version + ";" + std::to_string(list.items.size()) + ";";
        for (const tovra::TTovrAPIScenario& scenario : list.items) {
            text.append(std::to_string(scenario.scenario_id)).append("=").append(scenario.rep_error).append(";");
        }
        for (const tovra::TTovrAPIScenario& scenario : list.items) {
            text.append(std::to_string(scenario.scenario_id))
                .append("=")
                .append(std::to_string(scenario.sc_goto))
                .append(";");
        }
        if (!tovra::bench::signMatches(list.sign, keyFile, tovra::bench::md5Hex(text))) {
            state.SkipWithError("the baseline's signature does not check");
            break;
        }
        benchmark::DoNotOptimize(list.items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(catalogue.body.size()));
}

// Interleaved per size, so that both sides of a ratio run under the same machine load.
[[maybe_unused]] const bool kRegistered = [] {
    for (const std::int64_t scenarios : {1'000, 10'000, 100'000, 1'000'000}) {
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
