// The HTTP archive of a run's exchanges: the fields a network panel shows, and validity as a validator that no one
// here wrote judges it (the HAR 1.2 schemas of Debian's node-har-schema, checked by python3-jsonschema).
#include "report/HarArchive.h"

#include "tests/report/HarValidator.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;
using std::chrono::microseconds;

const std::chrono::system_clock::time_point started = std::chrono::sys_days{std::chrono::year{2018} / 4 / 20} +
                                                      std::chrono::hours{11} + std::chrono::minutes{3} +
                                                      std::chrono::seconds{7} + std::chrono::milliseconds{250};

// A Prepare call as the requester posts it, answered by the merchant.
HttpExchange prepareCall() {
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = "http://127.0.0.1:8089/prepare?shop=1&name=a+b#top";
    exchange.httpVersion = "HTTP/1.0";
    exchange.requestHeaders = {{"Host", "127.0.0.1:8089"},
                               {"User-Agent", "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0"},
                               {"Accept", "*/*"},
                               {"Cookie", "session=abc; theme=dark"},
                               {"Content-Type", "application/x-www-form-urlencoded"},
                               {"Content-Length", "73"}};
    exchange.requestBody = "tovra_trans_id=1001&merchant_trans_id=ORDER%2D1&error_note=%D0%9E%D0%BA+1&sign_time=x";
    exchange.requestSent = true;
    exchange.statusLine = "HTTP/1.1 200 OK";
    exchange.status = 200;
    exchange.responseHeaders = {{"Content-Type", "application/json; charset=utf-8"},
                                {"Set-Cookie", "session=def; Path=/; HttpOnly"},
                                {"Content-Length", "27"}};
    exchange.responseBody = R"({"error":"0","note":"Ок"})";
    exchange.started = started;
    exchange.timings.nameResolved = microseconds(100);
    exchange.timings.connected = microseconds(400);
    exchange.timings.requestStarted = microseconds(450);
    exchange.timings.requestSent = microseconds(500);
    exchange.timings.firstByte = microseconds(2500);
    exchange.timings.total = microseconds(2600);
    return exchange;
}

// The catalogue's download over TLS, its answer in another character set.
HttpExchange catalogueDownload() {
    HttpExchange exchange;
    exchange.method = "GET";
    exchange.url = "https://127.0.0.1:8088";
    exchange.httpVersion = "HTTP/1.1";
    exchange.requestHeaders = {{"Host", "127.0.0.1:8088"}, {"Accept", "*/*"}};
    exchange.requestSent = true;
    exchange.statusLine = "HTTP/1.1 200 OK";
    exchange.status = 200;
    exchange.responseHeaders = {{"Content-Type", "text/xml; charset=windows-1251"}};
    exchange.responseBody = "<a>\xCE\xEF\xEB\xE0\xF2\xE0</a>";
    exchange.started = started;
    exchange.timings.nameResolved = microseconds(50);
    exchange.timings.connected = microseconds(300);
    exchange.timings.tlsDone = microseconds(1300);
    exchange.timings.requestStarted = microseconds(1350);
    exchange.timings.requestSent = microseconds(1350);
    exchange.timings.firstByte = microseconds(3350);
    exchange.timings.total = microseconds(3400);
    return exchange;
}

// A Complete to a merchant that was not listening.
HttpExchange refusedCall() {
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = "http://127.0.0.1:9/complete";
    exchange.httpVersion = "HTTP/1.0";
    exchange.failure = ExchangeFailure::Refused;
    exchange.failureMessage = "connection refused (127.0.0.1:9)";
    exchange.started = started;
    exchange.timings.nameResolved = microseconds(20);
    exchange.timings.total = microseconds(180);
    return exchange;
}

// A redirect, its HTML body holding markup.
HttpExchange redirectedCall() {
    HttpExchange exchange = prepareCall();
    exchange.statusLine = "HTTP/1.1 302 Found";
    exchange.status = 302;
    exchange.location = "https://shop.example/login";
    exchange.responseHeaders = {{"Location", exchange.location}, {"Content-Type", "text/html"}};
    exchange.responseBody = "<script>alert(1)</script>";
    exchange.failure = ExchangeFailure::Redirect;
    exchange.failureMessage = "redirect to https://shop.example/login";
    return exchange;
}

// Phases as a client may report them out of order: a TLS handshake's end but no connection's.
HttpExchange tlsTimeAlone() {
    HttpExchange exchange = prepareCall();
    exchange.timings = {};
    exchange.timings.tlsDone = microseconds(100);
    exchange.timings.requestStarted = microseconds(400);
    exchange.timings.total = microseconds(500);
    return exchange;
}

Json archiveOf(const std::vector<report::RecordedExchange>& exchanges) {
    std::ostringstream out;
    report::writeHar(exchanges, {"tovra-run", "1.0.0.0"}, out);
    return Json::parse(out.str());
}

// The named member's value in a HAR list of {name, value}.
std::vector<std::string> pairs(const Json& list) {
    std::vector<std::string> result;
    for (const Json& pair : list) {
        result.push_back(pair.at("name").get<std::string>() + "=" + pair.at("value").get<std::string>());
    }
    return result;
}

double sumOfTimings(const Json& timings) {
    double sum = 0;
    for (const char* phase : {"blocked", "dns", "connect", "send", "wait", "receive"}) {
        const double value = timings.at(phase).get<double>();
        sum += value > 0 ? value : 0;
    }
    return sum;
}

TEST(HarArchive, AFormPostCarriesItsRequestLineHeadersParametersAndAnswer) {
    const Json har = archiveOf({{prepareCall(), "scenario 1 Prepare: оплата"}});
    EXPECT_EQ(har["log"]["version"], "1.2");
    EXPECT_EQ(har["log"]["creator"]["name"], "tovra-run");
    ASSERT_EQ(har["log"]["entries"].size(), 1u);
    const Json& entry = har["log"]["entries"][0];
    EXPECT_EQ(entry["startedDateTime"], "2018-04-20T11:03:07.250Z");
    EXPECT_EQ(entry["comment"], "scenario 1 Prepare: оплата");

    const Json& request = entry["request"];
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["url"], "http://127.0.0.1:8089/prepare?shop=1&name=a+b#top");
    EXPECT_EQ(request["httpVersion"], "HTTP/1.0");
    EXPECT_EQ(request["headers"].size(), 6u);
    EXPECT_EQ(request["headers"][1]["name"], "User-Agent");
    EXPECT_THAT(pairs(request["cookies"]), ::testing::ElementsAre("session=abc", "theme=dark"));
    EXPECT_THAT(pairs(request["queryString"]), ::testing::ElementsAre("shop=1", "name=a b"));
    // The body as sent, its parameters as the merchant reads them.
    EXPECT_EQ(request["postData"]["mimeType"], "application/x-www-form-urlencoded");
    EXPECT_EQ(request["postData"]["text"], prepareCall().requestBody);
    EXPECT_THAT(
        pairs(request["postData"]["params"]),
        ::testing::ElementsAre("tovra_trans_id=1001", "merchant_trans_id=ORDER-1", "error_note=Ок 1", "sign_time=x"));
    EXPECT_EQ(request["bodySize"], prepareCall().requestBody.size());
    // "POST /prepare?shop=1&name=a+b HTTP/1.0" and six header lines, each ended by CR LF, and the empty line.
    std::size_t headerBytes = std::string("POST /prepare?shop=1&name=a+b HTTP/1.0\r\n\r\n").size();
    for (const HttpHeader& header : prepareCall().requestHeaders) {
        headerBytes += header.name.size() + 2 + header.value.size() + 2;
    }
    EXPECT_EQ(request["headersSize"], headerBytes);

    const Json& response = entry["response"];
    EXPECT_EQ(response["status"], 200);
    EXPECT_EQ(response["statusText"], "OK");
    EXPECT_EQ(response["httpVersion"], "HTTP/1.1");
    EXPECT_THAT(pairs(response["cookies"]), ::testing::ElementsAre("session=def"));
    EXPECT_EQ(response["content"]["mimeType"], "application/json; charset=utf-8");
    EXPECT_EQ(response["content"]["text"], R"({"error":"0","note":"Ок"})");
    EXPECT_EQ(response["content"]["size"], prepareCall().responseBody.size());
    EXPECT_FALSE(response["content"].contains("encoding"));
    EXPECT_EQ(response["redirectURL"], "");
    EXPECT_FALSE(entry.contains("_error"));
}

struct TimingCase {
    std::string name;
    HttpExchange exchange;
    // dns, connect, ssl, send, wait, receive in milliseconds
    std::array<double, 6> phases;
};

class HarTimingTest : public ::testing::TestWithParam<TimingCase> {};

// Each phase from the end of the one before, adding up to the entry's time; -1 where HAR allows "did not happen".
TEST_P(HarTimingTest, PhasesAddUpToTheEntrysTime) {
    const Json har = archiveOf({{GetParam().exchange, ""}});
    const Json& entry = har["log"]["entries"][0];
    const Json& timings = entry["timings"];
    const std::array<double, 6> phases = {timings["dns"],  timings["connect"], timings["ssl"],
                                          timings["send"], timings["wait"],    timings["receive"]};
    for (std::size_t i = 0; i < phases.size(); ++i) {
        EXPECT_DOUBLE_EQ(phases[i], GetParam().phases[i]) << "phase " << i;
    }
    EXPECT_DOUBLE_EQ(entry["time"].get<double>(), sumOfTimings(timings));
    EXPECT_DOUBLE_EQ(entry["time"].get<double>(),
                     static_cast<double>(GetParam().exchange.timings.total.count()) / 1000);
}

INSTANTIATE_TEST_SUITE_P(Exchanges, HarTimingTest,
                         ::testing::Values(TimingCase{"Plain", prepareCall(), {0.1, 0.3, -1, 0.1, 2.0, 0.1}},
                                           // The TLS handshake is part of the connection's time, and told apart.
                                           TimingCase{"Tls", catalogueDownload(), {0.05, 1.25, 1.0, 0.05, 2.0, 0.05}},
                                           // No connection: the time after the name lookup went waiting for it.
                                           TimingCase{"Refused", refusedCall(), {0.02, -1, -1, 0, 0.16, 0}},
                                           // Found by fuzz-har-archive: a TLS time without a connection time.
                                           TimingCase{"TlsTimeAlone", tlsTimeAlone(), {-1, 0.1, 0.1, 0.3, 0.1, 0}}),
                         [](const ::testing::TestParamInfo<TimingCase>& tested) { return tested.param.name; });

TEST(HarArchive, BodiesThatAreNoUtf8GoByteForByteAsBase64) {
    const Json har = archiveOf({{catalogueDownload(), "catalogue"}});
    const Json& content = har["log"]["entries"][0]["response"]["content"];
    EXPECT_EQ(content["encoding"], "base64");
    EXPECT_EQ(content["text"], "PGE+zu/r4PLgPC9hPg==");
    EXPECT_EQ(content["mimeType"], "text/xml; charset=windows-1251");
    EXPECT_FALSE(har["log"]["entries"][0]["request"].contains("postData"));
}

TEST(HarArchive, AnExchangeWithoutAnswerHasStatusZeroAndSaysWhy) {
    const Json har = archiveOf({{refusedCall(), "scenario 2"}, {redirectedCall(), "scenario 3"}});
    const Json& refused = har["log"]["entries"][0];
    EXPECT_EQ(refused["response"]["status"], 0);
    EXPECT_EQ(refused["response"]["headersSize"], -1);
    EXPECT_EQ(refused["response"]["bodySize"], -1);
    EXPECT_EQ(refused["response"]["content"]["mimeType"], "x-unknown");
    EXPECT_EQ(refused["_error"], "connection refused (127.0.0.1:9)");
    EXPECT_EQ(refused["request"]["headersSize"], -1);

    // An answer, if not the one wanted: it is shown as it came, its markup as text.
    const Json& redirected = har["log"]["entries"][1];
    EXPECT_EQ(redirected["response"]["status"], 302);
    EXPECT_EQ(redirected["response"]["statusText"], "Found");
    EXPECT_EQ(redirected["response"]["redirectURL"], "https://shop.example/login");
    EXPECT_EQ(redirected["response"]["content"]["text"], "<script>alert(1)</script>");
    EXPECT_FALSE(redirected.contains("_error"));
}

TEST(HarArchive, OutsideBytesInHeadersStillMakeValidJson) {
    HttpExchange exchange = prepareCall();
    exchange.responseHeaders.push_back({"X-Note", "\xFF\xFE\x01\"\\"});
    std::ostringstream out;
    report::writeHar({{exchange, "\xC0"}}, {}, out);
    const Json har = Json::parse(out.str());
    EXPECT_EQ(har["log"]["entries"][0]["response"]["headers"].back()["value"], "\uFFFD\uFFFD\x01\"\\");
    EXPECT_EQ(har["log"]["entries"][0]["comment"], "\uFFFD");
}

// Each character that stops the copy, at every place of a text longer than the sixteen bytes scanned at a time,
// in a text that is whole UTF-8 and in one that is not.
TEST(HarArchive, EveryEscapeIsFoundWhereverItStandsInALongText) {
    const std::vector<std::pair<std::string, std::string>> stops = {
        {"\"", "\""}, {"\\", "\\"}, {"\x01", "\x01"}, {"\n", "\n"}, {"\xFF", "\uFFFD"}, {"Ж", "Ж"}};
    for (const bool otherwiseValid : {true, false}) {
        for (const auto& [stop, read] : stops) {
            for (std::size_t at = 0; at <= 40; ++at) {
                std::string text(40, 'a');
                std::string expected = text;
                text.insert(at, stop);
                expected.insert(at, read);
                if (!otherwiseValid) {
                    // The last 'a', wherever the insertion moved it.
                    text[at > 39 ? 39 : 39 + stop.size()] = '\xC0';
                    expected.replace(at > 39 ? 39 : 39 + read.size(), 1, "\uFFFD");
                }
                HttpExchange exchange = prepareCall();
                exchange.responseHeaders.push_back({"X-Note", text});
                std::ostringstream out;
                report::writeHar({{exchange, "scenario 1"}}, {}, out);
                const Json har = Json::parse(out.str());
                EXPECT_EQ(har["log"]["entries"][0]["response"]["headers"].back()["value"], expected)
                    << printable(stop) << " at " << at << (otherwiseValid ? "" : " with a bad byte");
            }
        }
    }
}

TEST(HarArchive, AnExchangeThatWentNowhereHasNoEntry) {
    HttpExchange nowhere;
    nowhere.method = "POST";
    nowhere.failure = ExchangeFailure::NotSent;
    const Json har = archiveOf({{nowhere, "scenario 1"}, {prepareCall(), "scenario 2"}});
    ASSERT_EQ(har["log"]["entries"].size(), 1u);
    EXPECT_EQ(har["log"]["entries"][0]["comment"], "scenario 2");
}

// The validator, and that it refuses what is not an archive (so that its "valid" means something).
class HarValidatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::optional<std::string> why = harValidatorUnavailable()) {
            GTEST_SKIP() << "The HAR validator cannot run here: " << *why;
        }
    }

    HarVerdict validate(const std::string& document) {
        return validateHar(dir.write("archive-" + std::to_string(++fFiles) + ".har", document));
    }

    TempDir dir;

private:
    int fFiles = 0;
};

TEST_F(HarValidatorTest, EveryKindOfExchangeMakesAValidArchive) {
    std::ostringstream out;
    report::writeHar({{catalogueDownload(), "catalogue"},
                      {prepareCall(), "scenario 1"},
                      {refusedCall(), "scenario 2"},
                      {redirectedCall(), "scenario 3"}},
                     {"tovra-run", "1.0.0.0"}, out);
    const HarVerdict verdict = validate(out.str());
    EXPECT_TRUE(verdict.valid) << verdict.faults;
}

TEST_F(HarValidatorTest, RefusesAnArchiveWithoutItsRequiredParts) {
    const HarVerdict verdict = validate(R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},)"
                                        R"("entries":[{"startedDateTime":"yesterday","time":1}]}})");
    EXPECT_FALSE(verdict.valid);
    EXPECT_THAT(verdict.faults, HasSubstr("'request' is a required property"));
    EXPECT_THAT(verdict.faults, HasSubstr("startedDateTime"));
}

} // namespace
} // namespace tovra::test
