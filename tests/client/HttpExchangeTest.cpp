// The exchange record: what went over the wire, byte for byte against a raw capture, how a failure is classified
// and worded, the timings, and who is told of it.
#include "client/HttpExchange.h"
#include "client/uJSONRequester.h"

#include "tests/client/RequesterFixture.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0";
constexpr const char* kAnswer = R"({"error":0,"error_note":"Success","merchant_prepare_id":17})";

RequesterSettings quickSettings(const std::filesystem::path& logs) {
    RequesterSettings settings;
    settings.logDirectory = logs;
    settings.clock = [] { return std::chrono::system_clock::from_time_t(1524229387); };
    settings.connectTimeout = std::chrono::seconds(5);
    settings.exchangeTimeout = std::chrono::seconds(5);
    return settings;
}

TTovraAPIParams prepareCall() {
    TTovraAPIParams call;
    call.tovra_trans_id = "T1";
    call.service_id = "77";
    call.merchant_trans_id = "M A&1";
    call.amount = "15000";
    call.action = "0";
    call.error = "0";
    call.error_note = "Заметка";
    call.sign_time = "2018-04-20 14:03:07";
    call.sign_string = "0123456789abcdef0123456789abcdef";
    call.tovra_paydoc_id = "D1";
    call.secret_key = "never-sent";
    return call;
}

// The request as the record says it went out: request line, headers, the empty line, the body.
std::string rebuiltRequest(const HttpExchange& exchange, const std::string& target) {
    std::string text = exchange.method + " " + target + " " + exchange.httpVersion + "\r\n";
    for (const HttpHeader& header : exchange.requestHeaders) {
        text += header.name + ": " + header.value + "\r\n";
    }
    return text + "\r\n" + exchange.requestBody;
}

TEST(HttpExchange, APaymentCallIsRecordedAsTheRawCaptureReceivedIt) {
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Shop: one\r\nX-Shop: two\r\n"
                               "Content-Length: " +
                               std::to_string(std::string(kAnswer).size()) + "\r\nConnection: close\r\n\r\n" + kAnswer;
    RawHttpServer merchant(answer);
    TempDir logs;
    std::vector<HttpExchange> told;
    RequesterSettings settings = quickSettings(logs.path());
    settings.onExchange = [&told](const HttpExchange& exchange) { told.push_back(exchange); };
    TTovraRequester requester(std::move(settings));
    requester.SetUrlPrepare(merchant.url("/prepare"));
    requester.GetRequest(prepareCall());

    // The wire as it has always been: HTTP/1.0, the program's user agent, the form type, the encoded fields.
    const std::string body = "tovra_trans_id=T1&service_id=77&merchant_trans_id=M+A%261&merchant_prepare_id="
                             "&amount=15000&action=0&error=0&error_note=%D0%97%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B0"
                             "&sign_time=2018-04-20+14%3A03%3A07&sign_string=0123456789abcdef0123456789abcdef"
                             "&tovra_paydoc_id=D1";
    const std::string wire = "POST /prepare HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(merchant.port()) +
                             "\r\nUser-Agent: " + kUserAgent +
                             "\r\nAccept: */*\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body;
    ASSERT_EQ(receivedRequests(merchant).size(), 1u);
    EXPECT_EQ(receivedRequests(merchant)[0], wire);

    const HttpExchange& exchange = requester.LastExchange();
    EXPECT_EQ(rebuiltRequest(exchange, "/prepare"), wire);
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.url, merchant.url("/prepare"));
    EXPECT_EQ(exchange.peer, "127.0.0.1:" + std::to_string(merchant.port()));
    EXPECT_TRUE(exchange.requestSent);
    EXPECT_EQ(exchange.userAgent, kUserAgent);
    EXPECT_EQ(exchange.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.responseHeaders,
              (std::vector<HttpHeader>{{"Content-Type", "application/json"},
                                       {"X-Shop", "one"},
                                       {"X-Shop", "two"},
                                       {"Content-Length", std::to_string(std::string(kAnswer).size())},
                                       {"Connection", "close"}}));
    EXPECT_EQ(exchange.responseHeader("content-type"), "application/json");
    EXPECT_EQ(exchange.responseBody, kAnswer);
    EXPECT_EQ(exchange.failure, ExchangeFailure::None);
    EXPECT_EQ(exchange.failureMessage, "");
    EXPECT_EQ(exchange.started, std::chrono::system_clock::from_time_t(1524229387));

    // The phases in the order they happen, each within the whole.
    const ExchangeTimings& t = exchange.timings;
    EXPECT_GT(t.total.count(), 0);
    EXPECT_LE(t.nameResolved, t.connected);
    EXPECT_EQ(t.tlsDone.count(), 0);
    EXPECT_LE(t.connected, t.requestStarted);
    EXPECT_LE(t.requestStarted, t.requestSent);
    EXPECT_LE(t.requestSent, t.firstByte);
    EXPECT_LE(t.firstByte, t.total);
    EXPECT_EQ((t.dns() + t.connect() + t.tls() + (t.requestStarted - t.connected) + t.send() + t.wait() + t.receive()),
              t.total);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].requestBody, exchange.requestBody);
    EXPECT_EQ(told[0].responseBody, kAnswer);
    // The secret key signs the call; it never travels.
    EXPECT_THAT(receivedRequests(merchant)[0], testing::Not(HasSubstr("never-sent")));
}

// A front end that writes no archive may leave the request's headers out of the record: the wire and the rest of
// the record stay as they are, and the record still tells that the request went out.
TEST(HttpExchange, ARecordWithoutTheRequestsHeadersKeepsTheRest) {
    const std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ") +
                               std::to_string(std::string(kAnswer).size()) + "\r\n\r\n" + kAnswer;
    std::vector<std::string> wires;
    std::vector<HttpExchange> exchanges;
    for (const bool record : {true, false}) {
        RawHttpServer merchant(answer);
        TempDir logs;
        RequesterSettings settings = quickSettings(logs.path());
        settings.recordRequestHeaders = record;
        TTovraRequester requester(std::move(settings));
        requester.SetUrlPrepare(merchant.url("/prepare"));
        requester.GetRequest(prepareCall());
        ASSERT_EQ(receivedRequests(merchant).size(), 1u) << record;
        wires.push_back(receivedRequests(merchant)[0]);
        exchanges.push_back(requester.LastExchange());
    }
    EXPECT_EQ(wires[1].substr(wires[1].find("\r\nUser-Agent")), wires[0].substr(wires[0].find("\r\nUser-Agent")));
    EXPECT_FALSE(exchanges[0].requestHeaders.empty());
    EXPECT_TRUE(exchanges[1].requestHeaders.empty());
    EXPECT_TRUE(exchanges[1].requestSent);
    EXPECT_EQ(exchanges[1].requestBody, exchanges[0].requestBody);
    EXPECT_EQ(exchanges[1].userAgent, kUserAgent);
    EXPECT_EQ(exchanges[1].statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(exchanges[1].responseBody, kAnswer);
    EXPECT_GT(exchanges[1].timings.total.count(), 0);
}

TEST(HttpExchange, ACatalogueDownloadIsAnHttp11GetWithoutBody) {
    RawHttpServer host(rawAnswer("HTTP/1.1 200 OK", "text/xml", "<?xml version=\"1.0\"?><ROOT></ROOT>"));
    TempDir logs;
    RequesterSettings settings = quickSettings(logs.path());
    settings.catalogueUrl = host.url("/xml/catalogue.xml");
    int told = 0;
    settings.onExchange = [&told](const HttpExchange&) { ++told; };
    TTovraRequester requester(std::move(settings));
    TTovraScenarioList list;
    const CatalogueLoad load = requester.LoadScenario(list);

    const HttpExchange& exchange = requester.LastExchange();
    EXPECT_EQ(rebuiltRequest(exchange, "/xml/catalogue.xml"), receivedRequests(host).at(0));
    EXPECT_EQ(exchange.method, "GET");
    EXPECT_EQ(exchange.httpVersion, "HTTP/1.1");
    EXPECT_EQ(exchange.requestBody, "");
    EXPECT_EQ(exchange.contentType, "");
    EXPECT_EQ(told, 1);
    // An empty catalogue loads: it is not a failed download.
    EXPECT_EQ(load.outcome, CatalogueLoad::Outcome::Loaded);
    EXPECT_TRUE(list.items.empty());
    // The outcome does not keep the document's bytes a second time.
    EXPECT_EQ(load.exchange.responseBody, "");
    EXPECT_EQ(load.exchange.status, 200);
}

// ---------------------------------------------------------------------------------------------------------------
// How each failure is classified and worded
// ---------------------------------------------------------------------------------------------------------------

// A port on which nobody listens: bound, then released.
int closedPort() {
    const RawHttpServer gone("");
    return gone.port();
}

struct FailureCase {
    const char* name;
    // What the peer does: "refused", "silent", "tls", "closes", or a raw answer.
    std::string peer;
    const char* scheme;
    std::size_t maxBodyBytes;
    ExchangeFailure failure;
    const char* message; // with PEER for the peer's "127.0.0.1:port"
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class HttpExchangeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(HttpExchangeFailure, IsClassifiedAndSaysWhatHappenedAndWhere) {
    const FailureCase& c = GetParam();
    std::unique_ptr<RawHttpServer> server;
    int port = 0;
    if (c.peer == "refused") {
        port = closedPort();
    } else {
        server = std::make_unique<RawHttpServer>(c.peer == "closes" || c.peer == "silent" ? std::string() : c.peer);
        if (c.peer == "silent") {
            server->holdReading(0); // the request lands and nobody reads it
        }
        port = server->port();
    }
    TempDir logs;
    RequesterSettings settings = quickSettings(logs.path());
    settings.exchangeTimeout = std::chrono::milliseconds(c.peer == "silent" ? 300 : 5000);
    settings.maxBodyBytes = c.maxBodyBytes;
    TTovraRequester requester(std::move(settings));
    const std::string peer = "127.0.0.1:" + std::to_string(port);
    requester.SetUrlPrepare(std::string(c.scheme) + "://" + peer + "/prepare");
    const TTovraJsonAnswer answer = requester.GetRequest(prepareCall());

    const HttpExchange& exchange = requester.LastExchange();
    EXPECT_EQ(exchange.failure, c.failure) << failureName(exchange.failure) << ": " << exchange.failureMessage;
    std::string expected = c.message;
    if (const std::size_t at = expected.find("PEER"); at != std::string::npos) {
        expected.replace(at, 4, peer);
    }
    EXPECT_EQ(exchange.failureMessage, expected);
    EXPECT_EQ(exchange.peer, peer);
    // The request log keeps its own words: the client's message, not the record's.
    if (noAnswer(exchange.failure)) {
        EXPECT_FALSE(exchange.answered());
        EXPECT_EQ(exchange.clientMessage, requester.LastMessage());
    }
    if (c.failure == ExchangeFailure::TimedOut) {
        EXPECT_EQ(exchange.timeLimit, std::chrono::milliseconds(300));
        EXPECT_TRUE(exchange.requestSent);
    }
    // Whatever failed, the record still says what the call was to send.
    EXPECT_THAT(exchange.requestBody, StartsWith("tovra_trans_id=T1&"));
    EXPECT_EQ(exchange.userAgent, kUserAgent);
}

const std::string html = "<html><head><title>502</title></head>\n<body>Bad gateway</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Peers, HttpExchangeFailure,
    testing::Values(
        FailureCase{"Refused", "refused", "http", 1024, ExchangeFailure::Refused, "connection refused (PEER)"},
        FailureCase{"Silent", "silent", "http", 1024, ExchangeFailure::TimedOut, "time limit of 300 ms passed (PEER)"},
        FailureCase{"ClosesWithoutAnswer", "closes", "http", 1024, ExchangeFailure::Broken,
                    "the connection broke (PEER): Empty reply from server"},
        FailureCase{"NoHttpAnswer", "garbage, not HTTP\r\n\r\n", "http", 1024, ExchangeFailure::Broken,
                    "the server's answer is no HTTP (PEER): Received HTTP/0.9 when not allowed"},
        FailureCase{"TooLarge", rawAnswer("HTTP/1.1 200 OK", "application/json", std::string(100, ' ') + "{}"), "http",
                    64, ExchangeFailure::TooLarge, "the answer is larger than 64 bytes (PEER)"},
        FailureCase{"NotFound", rawAnswer("HTTP/1.1 404 Not Found", "text/html", html), "http", 1024,
                    ExchangeFailure::HttpStatus, "HTTP status 404 \"Not Found\""},
        FailureCase{"NoContent", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", "http", 1024,
                    ExchangeFailure::HttpStatus, "HTTP status 204 \"No Content\", not 200"},
        FailureCase{"Redirect",
                    "HTTP/1.1 302 Found\r\nLocation: https://shop.example/login\r\nContent-Length: 0\r\n"
                    "Connection: close\r\n\r\n",
                    "http", 1024, ExchangeFailure::Redirect,
                    "redirect 302 \"Found\" to \"https://shop.example/login\""},
        FailureCase{"HtmlPage", rawAnswer("HTTP/1.1 200 OK", "text/html", html), "http", 1024, ExchangeFailure::NotJson,
                    "not JSON: it begins \"<html><head><title>502</title></head>\\n<body>Bad gateway</bod\"…"},
        FailureCase{"EmptyBody", rawAnswer("HTTP/1.1 200 OK", "application/json", ""), "http", 1024,
                    ExchangeFailure::NotJson, "not JSON: the body is empty"}),
    CaseName());

// The TLS library's words vary with its version; the record's own part does not.
TEST(HttpExchange, ATlsFailureNamesThePeerAndTheLibrarysReason) {
    TempDir logs;
    const TestCertificate untrusted(logs, {"merchant.test"}, {"127.0.0.1"});
    LoopbackServer plain(untrusted.makeServer());
    plain.start();
    TTovraRequester requester(quickSettings(logs.path())); // the system's roots, which do not know the test's
    requester.SetUrlPrepare("https://127.0.0.1:" + std::to_string(plain.port()) + "/prepare");
    requester.GetRequest(prepareCall());
    const HttpExchange& exchange = requester.LastExchange();
    EXPECT_EQ(exchange.failure, ExchangeFailure::Tls);
    EXPECT_EQ(exchange.failureMessage,
              "TLS error (127.0.0.1:" + std::to_string(plain.port()) + "): " + exchange.clientMessage);
    EXPECT_FALSE(exchange.clientMessage.empty());
}

TEST(HttpExchange, ARequestRefusedBeforeSendingSaysSoAndACallThatThrowsMakesNone) {
    TempDir logs;
    std::vector<HttpExchange> told;
    RequesterSettings settings = quickSettings(logs.path());
    settings.onExchange = [&told](const HttpExchange& exchange) { told.push_back(exchange); };
    TTovraRequester requester(std::move(settings));
    requester.GetRequest(prepareCall()); // no Prepare URL set

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].failure, ExchangeFailure::NotSent);
    EXPECT_EQ(told[0].failureMessage, "not sent: the request has no address");
    EXPECT_FALSE(told[0].requestSent);
    EXPECT_EQ(told[0].method, "POST");

    TTovraAPIParams bad = prepareCall();
    bad.action = "x";
    EXPECT_THROW(requester.GetRequest(bad), std::invalid_argument);
    EXPECT_EQ(told.size(), 1u);
}

TEST(HttpExchange, AnAddressWithAnotherSchemeIsUnusable) {
    TempDir logs;
    TTovraRequester requester(quickSettings(logs.path()));
    requester.SetUrlPrepare("ftp://127.0.0.1/prepare");
    requester.GetRequest(prepareCall());
    EXPECT_EQ(requester.LastExchange().failure, ExchangeFailure::BadAddress);
    EXPECT_THAT(requester.LastExchange().failureMessage, StartsWith("unusable address: "));
}

TEST(HttpExchange, TheReportIsRecordedAndToldToo) {
    RawHttpServer registry(rawAnswer("HTTP/1.1 200 OK", "text/plain", "registered"));
    TempDir logs;
    std::vector<HttpExchange> told;
    RequesterSettings settings = quickSettings(logs.path());
    settings.onExchange = [&told](const HttpExchange& exchange) { told.push_back(exchange); };
    TTovraRequester requester(std::move(settings));
    TTovraAPIRegisterMerchant report;
    report.url_prepare = "A+/=";
    report.url_reg = registry.url("/register");
    requester.RegisterMerchant(report);

    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(rebuiltRequest(told[0], "/register"), receivedRequests(registry).at(0));
    EXPECT_THAT(told[0].requestBody, StartsWith("param1=A%2B%2F%3D&param2="));
    EXPECT_EQ(told[0].failure, ExchangeFailure::NotJson);
    EXPECT_EQ(told[0].failureMessage, "not JSON: it begins \"registered\"");
}

// ---------------------------------------------------------------------------------------------------------------
// The catalogue load's outcome
// ---------------------------------------------------------------------------------------------------------------

struct LoadCase {
    const char* name;
    std::string answer;
    CatalogueLoad::Outcome outcome;
    const char* message; // a part of it
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

class CatalogueLoadOutcome : public testing::TestWithParam<LoadCase> {};

TEST_P(CatalogueLoadOutcome, TellsAFailedDownloadFromAnEmptyCatalogue) {
    const LoadCase& c = GetParam();
    RawHttpServer host(c.answer);
    TempDir logs;
    RequesterSettings settings = quickSettings(logs.path());
    settings.catalogueUrl = host.url("/xml/catalogue.xml");
    TTovraRequester requester(std::move(settings));
    TTovraScenarioList list;
    const CatalogueLoad load = requester.LoadScenario(list);
    EXPECT_EQ(load.outcome, c.outcome);
    EXPECT_THAT(load.message, HasSubstr(c.message));
    EXPECT_TRUE(list.items.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CatalogueLoadOutcome,
    testing::Values(LoadCase{"Empty", rawAnswer("HTTP/1.1 200 OK", "text/xml", "<ROOT/>"),
                             CatalogueLoad::Outcome::Loaded, ""},
                    LoadCase{"NotFound", rawAnswer("HTTP/1.1 404 Not Found", "text/html", "<p>gone</p>"),
                             CatalogueLoad::Outcome::DownloadFailed, "HTTP status 404 \"Not Found\""},
                    LoadCase{"HtmlPage", rawAnswer("HTTP/1.1 200 OK", "text/html", "<html><body><p>x</body>"),
                             CatalogueLoad::Outcome::NotXml, "; it begins \"<html><body><p>x</body>\""},
                    LoadCase{"Closes", "", CatalogueLoad::Outcome::DownloadFailed, "the connection broke"}),
    CaseName());

TEST(CatalogueLoadOutcome, ARefusedConnectionIsAFailedDownloadNamingThePeer) {
    TempDir logs;
    RequesterSettings settings = quickSettings(logs.path());
    const int port = closedPort();
    settings.catalogueUrl = "http://127.0.0.1:" + std::to_string(port) + "/xml/catalogue.xml";
    TTovraRequester requester(std::move(settings));
    TTovraScenarioList list;
    const CatalogueLoad load = requester.LoadScenario(list);
    EXPECT_EQ(load.outcome, CatalogueLoad::Outcome::DownloadFailed);
    EXPECT_EQ(load.message, "connection refused (127.0.0.1:" + std::to_string(port) + ")");
}

} // namespace
} // namespace tovra::test
