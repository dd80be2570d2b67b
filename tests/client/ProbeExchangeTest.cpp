// The probes' exchanges: one call many times at once, released by its last bytes; a call given up at a deadline;
// bodies of the bench's own making. Each is sent, read and logged as the requester's own exchanges are.

#include "tests/client/RequesterFixture.h"
#include "tests/support/Gate.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>

#include <future>
#include <set>
#include <thread>

namespace tovra::test {
namespace {

using testing::HasSubstr;
using testing::SizeIs;
using testing::StartsWith;

constexpr std::chrono::seconds kDeadline{10};

const std::vector<std::string> kFields = {"tovra_trans_id=77", "amount=15000", "error_note=Недостаточно средств"};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++found;
    }
    return found;
}

// ---------------------------------------------------------------------------------------------------------------
// The release: no last byte goes out before every connection has sent the rest of its request.
// ---------------------------------------------------------------------------------------------------------------

TEST_F(RequesterFixture, NoLastByteGoesOutWhileAnyCopyHasNotSentTheRest) {
    // The third connection's bytes are not read, and its receive buffer is small, so its sender cannot get a
    // request of 16 MiB out until the server reads again: the other two must wait with their last byte.
    RawHttpServer merchant(
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"error\":0}", 4096);
    merchant.holdReading(2);
    start();
    ProbeCall call;
    call.url = merchant.url("/complete");
    call.body = std::string(16u << 20, 'x');
    call.logLines = {"payload=16 MiB"};
    auto sending = std::async(std::launch::async, [&] { return requester().PostTogether(call, 3, kDeadline); });

    const auto othersNearlyComplete = [](const std::vector<RawHttpServer::Connection>& connections) {
        std::size_t nearly = 0;
        for (std::size_t i = 0; i < connections.size(); ++i) {
            nearly += i != 2 && connections[i].allButLast ? 1 : 0;
        }
        return connections.size() == 3 && nearly == 2;
    };
    ASSERT_TRUE(merchant.waitUntil(othersNearlyComplete, std::chrono::seconds(20)));
    // Long enough for a last byte that was never held to arrive; none may.
    const bool anyComplete = merchant.waitUntil(
        [](const auto& connections) {
            return std::any_of(connections.begin(), connections.end(),
                               [](const auto& c) { return c.complete.has_value(); });
        },
        std::chrono::milliseconds(300));
    merchant.releaseHeld();
    const std::vector<ProbeExchange> exchanges = sending.get();

    EXPECT_FALSE(anyComplete) << "a last byte went out before every copy had sent the rest";
    const std::vector<RawHttpServer::Connection> connections = merchant.connections();
    ASSERT_THAT(connections, SizeIs(3));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(connections[i].complete.has_value()) << "connection " << i;
        EXPECT_TRUE(i == 2 || connections[i].lastByteAlone) << "connection " << i;
        EXPECT_TRUE(exchanges[i].response.success) << exchanges[i].response.body;
        EXPECT_EQ(exchanges[i].answer.error, "0");
    }
}

TEST_F(RequesterFixture, EveryCopyIsAnsweredAndTimedFromTheRelease) {
    std::atomic<int> served{0};
    server().Post("/complete", [&](const httplib::Request& request, httplib::Response& response) {
        response.set_content("{\"error\":0,\"merchant_confirm_id\":" + std::to_string(++served) + ",\"echo\":\"" +
                                 request.body.substr(0, 17) + "\"}",
                             "application/json");
    });
    start();

    const std::vector<ProbeExchange> exchanges =
        requester().PostTogether(formCall(loopback().url("/complete"), kFields), 5, kDeadline);

    ASSERT_THAT(exchanges, SizeIs(5));
    std::set<std::string> confirmIds;
    for (const ProbeExchange& exchange : exchanges) {
        EXPECT_TRUE(exchange.response.success);
        EXPECT_TRUE(exchange.jsonObject);
        EXPECT_FALSE(exchange.timedOut);
        EXPECT_THAT(exchange.answer.json, HasSubstr("tovra_trans_id=77"));
        confirmIds.insert(exchange.answer.merchant_confirm_id);
        ASSERT_TRUE(exchange.timeline.sent && exchange.timeline.firstByte && exchange.timeline.answered);
        EXPECT_GE(*exchange.timeline.sent, 0.0) << "a last byte went out before the release";
        EXPECT_LE(*exchange.timeline.sent, *exchange.timeline.firstByte);
        EXPECT_LE(*exchange.timeline.firstByte, *exchange.timeline.answered);
    }
    EXPECT_THAT(confirmIds, SizeIs(5)) << "each copy has an answer of its own";
    EXPECT_THAT(loopback().requests(), SizeIs(5));
}

// The exchange records (what the HTTP archive shows) of calls released together: sending lasts until the last byte
// is written, waiting until the answer's first byte, receiving until the answer is whole.
TEST_F(RequesterFixture, ReleasedCopiesRecordTheirWaitForTheAnswer) {
    constexpr auto kDelay = std::chrono::milliseconds(150);
    server().Post("/slow", [&](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(kDelay);
        response.set_content("{\"error\":0}", "application/json");
    });
    std::vector<HttpExchange> told;
    RequesterSettings requesterSettings = settings();
    requesterSettings.onExchange = [&told](const HttpExchange& exchange) { told.push_back(exchange); };
    start(std::move(requesterSettings));

    const std::vector<ProbeExchange> exchanges =
        requester().PostTogether(formCall(loopback().url("/slow"), kFields), 3, kDeadline);

    ASSERT_THAT(told, SizeIs(3));
    for (std::size_t i = 0; i < told.size(); ++i) {
        const ExchangeTimings& timings = told[i].timings;
        ASSERT_TRUE(exchanges[i].response.success);
        EXPECT_GE(timings.wait(), kDelay) << "copy " << i;
        EXPECT_LT(timings.receive(), kDelay) << "copy " << i;
        EXPECT_GE(timings.requestSent, timings.requestStarted) << "copy " << i;
        EXPECT_GE(timings.total, timings.firstByte) << "copy " << i;
        // The record and the probe's timeline tell the same story: the wait is from the last byte to the first.
        ASSERT_TRUE(exchanges[i].timeline.sent && exchanges[i].timeline.firstByte);
        const double waited = std::chrono::duration<double, std::milli>(timings.wait()).count();
        EXPECT_NEAR(waited, *exchanges[i].timeline.firstByte - *exchanges[i].timeline.sent, 1.0) << "copy " << i;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Read, sent and logged as the requester's own exchanges
// ---------------------------------------------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    int status;
    std::string body;
    const char* contentType;
    bool jsonObject;
    const char* error; // read from the body whatever the status
    const char* errorNote;
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeAnswer : public RequesterFixture, public testing::WithParamInterface<AnswerCase> {};

TEST_P(ProbeAnswer, IsReadAsTheRequesterReadsItAndKeepsTheBodyOfAnErrorStatus) {
    const AnswerCase& c = GetParam();
    server().Post("/merchant", [&c](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_header("X-Merchant", "probe");
        response.set_content(c.body, c.contentType);
    });
    RequesterSettings requesterSettings = settings();
    requesterSettings.maxBodyBytes = 4096;
    start(requesterSettings);
    const std::string url = loopback().url("/merchant");

    const TTovraJsonResponse expected = execute(formOf(url, kFields));
    const ProbeExchange exchange = requester().PostProbe(formCall(url, kFields), kDeadline);

    EXPECT_EQ(exchange.response.status, expected.status);
    EXPECT_EQ(exchange.response.success, expected.success);
    EXPECT_EQ(exchange.response.error_msg, expected.error_msg);
    EXPECT_EQ(exchange.response.body, expected.body);
    EXPECT_EQ(exchange.jsonObject, c.jsonObject);
    EXPECT_EQ(exchange.answer.error, c.error);
    EXPECT_EQ(exchange.answer.error_note, c.errorNote);
    if (exchange.answered()) {
        EXPECT_EQ(exchange.statusLine.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
        EXPECT_THAT(exchange.headers, testing::Contains(std::pair<std::string, std::string>("X-Merchant", "probe")));
    }
    // Both exchanges wrote the same two entries.
    const std::string both = log();
    const std::string first = both.substr(0, both.size() / 2);
    EXPECT_EQ(both, first + first);
}

const AnswerCase kAnswers[] = {
    {"Json", 200, R"({"error":0,"error_note":"Success"})", "application/json", true, "0", "Success"},
    {"Windows1251", 200, "{\"error\":-1,\"error_note\":\"\xCE\xF8\xE8\xE1\xEA\xE0\"}",
     "application/json; charset=windows-1251", true, "-1", "Ошибка"},
    {"ServerErrorWithJson", 500, R"({"error":-100,"error_note":"crash"})", "application/json", true, "-100", "crash"},
    {"HtmlPage", 200, "<html>oops</html>", "text/html", false, "", ""},
    {"BadRequestText", 400, "bad", "text/plain", false, "", ""},
    {"OverTheCap", 200, std::string(5000, ' ') + "{}", "application/json", false, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, ProbeAnswer, testing::ValuesIn(kAnswers), CaseName());

TEST_F(RequesterFixture, ProbeCallsCarryThePaymentCallsHeaders) {
    server().Post("/merchant", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    start();
    const std::string url = loopback().url("/merchant");

    execute(formOf(url, kFields));
    requester().PostProbe(formCall(url, kFields), kDeadline);
    requester().PostTogether(formCall(url, kFields), 2, kDeadline);

    std::vector<RecordedRequest> requests = loopback().requests();
    ASSERT_THAT(requests, SizeIs(4));
    for (RecordedRequest& request : requests) {
        request.headers.erase("REMOTE_PORT"); // the server's note of the connection, not a header that was sent
    }
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].version, "HTTP/1.0");
        EXPECT_EQ(requests[i].headers, requests[0].headers) << "request " << i;
        EXPECT_EQ(requests[i].body, requests[0].body) << "request " << i;
    }
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

struct BodyCase {
    const char* name;
    ProbeCall call; // without its address
    std::string wire;
    const char* contentType; // as it arrives; empty for none
    std::string logged;      // the request's entry after "POST:" and the address
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.name;
}

ProbeCall rawCall(std::string body, std::string contentType = "application/x-www-form-urlencoded") {
    ProbeCall call;
    call.body = std::move(body);
    call.contentType = std::move(contentType);
    return call;
}

class ProbeBody : public RequesterFixture, public testing::WithParamInterface<BodyCase> {};

TEST_P(ProbeBody, GoesOutAsMadeAndIsLoggedAsEveryPost) {
    const BodyCase& c = GetParam();
    // Read through a content reader, which takes a form of any size (httplib's own form reading stops at 8 KiB).
    std::string received;
    server().Post("/merchant", [&received](const httplib::Request&, httplib::Response& response,
                                           const httplib::ContentReader& reader) {
        reader([&received](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        });
        response.set_content("{}", "application/json");
    });
    start();
    ProbeCall call = c.call;
    call.url = loopback().url("/merchant");

    const ProbeExchange exchange = requester().PostProbe(call, kDeadline);

    EXPECT_TRUE(exchange.response.success) << exchange.response.body;
    const RecordedRequest request = loopback().lastRequest();
    EXPECT_EQ(received, c.wire);
    EXPECT_EQ(request.header("Content-Type"), c.contentType);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(c.wire.size()));
    EXPECT_THAT(log(), StartsWith("2018.04.20 13:03:07|POST:" + call.url + c.logged + "\r\n2018.04.20 13:03:07|"));
}

const BodyCase kBodies[] = {
    {"EmptyForm", rawCall(""), "", "application/x-www-form-urlencoded", ""},
    {"NoContentType", rawCall("a=1", ""), "a=1", "", "a=1"},
    {"InvalidUtf8Value", formCall("", {"merchant_trans_id=ORDER-1\xC3\x28", "amount=1"}),
     "merchant_trans_id=ORDER-1%C3%28&amount=1", "application/x-www-form-urlencoded",
     "merchant_trans_id=ORDER-1\xC3\x28\r\namount=1\r\n"},
    {"FieldTwice", formCall("", {"tovra_trans_id=1", "tovra_trans_id=2"}), "tovra_trans_id=1&tovra_trans_id=2",
     "application/x-www-form-urlencoded", "tovra_trans_id=1\r\ntovra_trans_id=2\r\n"},
    {"LongValue", formCall("", {"merchant_trans_id=" + std::string(65536, '7')}),
     "merchant_trans_id=" + std::string(65536, '7'), "application/x-www-form-urlencoded",
     "merchant_trans_id=" + std::string(65536, '7') + "\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Bodies, ProbeBody, testing::ValuesIn(kBodies), CaseName());

TEST_F(RequesterFixture, CopiesAreLoggedRequestsFirstThenEachAnswer) {
    server().Post("/merchant", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"error\":0}", "application/json");
    });
    start();
    const std::string url = loopback().url("/merchant");

    requester().PostTogether(formCall(url, kFields), 3, kDeadline);

    const std::string request = "2018.04.20 13:03:07|POST:" + url +
                                "tovra_trans_id=77\r\namount=15000\r\nerror_note=Недостаточно средств\r\n\r\n";
    const std::string answer = "2018.04.20 13:03:07|Response: {\"error\":0}\r\n";
    EXPECT_EQ(log(), request + request + request + answer + answer + answer);
}

// ---------------------------------------------------------------------------------------------------------------
// Failures: the deadline, a refused connection, TLS
// ---------------------------------------------------------------------------------------------------------------

TEST_F(RequesterFixture, AnExchangePastItsDeadlineIsGivenUp) {
    Gate gate;
    server().Post("/slow", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content("{\"error\":0}", "application/json");
    });
    start();

    const ProbeExchange exchange =
        requester().PostProbe(formCall(loopback().url("/slow"), kFields), std::chrono::milliseconds(300));
    gate.open();

    EXPECT_TRUE(exchange.timedOut);
    EXPECT_FALSE(exchange.answered());
    EXPECT_EQ(exchange.response.status, 0);
    EXPECT_THAT(exchange.response.body, StartsWith("Response Exception: "));
    EXPECT_THAT(exchange.response.body, HasSubstr("timed out"));
    EXPECT_TRUE(exchange.timeline.answered.has_value());
    EXPECT_FALSE(exchange.timeline.firstByte.has_value());
    EXPECT_THAT(log(), HasSubstr("|" + exchange.response.body + "\r\n"));
    shutDown();
}

TEST_F(RequesterFixture, EveryCopyOfACallNobodyTakesFails) {
    start();
    const std::string url = loopback().url("/merchant");
    loopback().stop();

    const std::vector<ProbeExchange> exchanges = requester().PostTogether(formCall(url, kFields), 3, kDeadline);

    ASSERT_THAT(exchanges, SizeIs(3));
    for (const ProbeExchange& exchange : exchanges) {
        EXPECT_FALSE(exchange.answered());
        EXPECT_FALSE(exchange.timedOut);
        EXPECT_THAT(exchange.response.body, StartsWith("Response Exception: "));
        EXPECT_EQ(exchange.answer.json, "");
    }
    EXPECT_EQ(count(log(), "|Response Exception: "), 3u);
}

TEST_F(RequesterFixture, ADeadlineOfZeroIsRefused) {
    start();
    EXPECT_THROW(requester().PostProbe(formCall(loopback().url("/"), kFields), std::chrono::milliseconds(0)),
                 std::invalid_argument);
    EXPECT_EQ(log(), "");
}

TEST_F(RequesterFixture, EveryExchangesTimeIsKeptByAddress) {
    server().Post("/merchant", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    start();
    const std::string url = loopback().url("/merchant");
    const std::string nobody = loopback().url("/none");

    execute(formOf(url, kFields));
    requester().PostTogether(formCall(url, kFields), 2, kDeadline);
    execute(getOf(nobody));

    const std::vector<AnswerTime>& times = requester().AnswerTimes();
    ASSERT_THAT(times, SizeIs(4));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(times[i].url, url);
        EXPECT_TRUE(times[i].answered);
        EXPECT_GE(times[i].milliseconds, 0.0);
    }
    EXPECT_EQ(times[3].url, nobody);
    EXPECT_TRUE(times[3].answered) << "a 404 is an answer";
}

class ProbeTls : public testing::Test {
protected:
    ProbeTls() : fServer(fCertificate.makeServer()) {
        fServer.server().Post("/complete", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"error\":0}", "application/json");
        });
        fServer.start();
    }

    std::vector<ProbeExchange> send(const std::filesystem::path& trusted) {
        RequesterSettings settings;
        settings.logDirectory = fDir.path();
        settings.caBundle = trusted.string();
        TTovraRequester requester(std::move(settings));
        return requester.PostTogether(formCall(fServer.url("/complete"), kFields), 3, kDeadline);
    }

    TempDir fDir;
    TestCertificate fCertificate{fDir, {"merchant.test"}, {"127.0.0.1"}};
    LoopbackServer fServer;
};

TEST_F(ProbeTls, CopiesGoOverTlsCheckedAgainstTheRequestersRoots) {
    for (const ProbeExchange& exchange : send(fCertificate.caFile())) {
        EXPECT_TRUE(exchange.response.success) << exchange.response.body;
    }
    EXPECT_THAT(fServer.requests(), SizeIs(3));
}

TEST_F(ProbeTls, AServerFromAnUntrustedRootGetsNothing) {
    const TestCertificate stranger(fDir, {"merchant.test"}, {"127.0.0.1"}, "stranger");

    for (const ProbeExchange& exchange : send(stranger.caFile())) {
        EXPECT_FALSE(exchange.answered());
        EXPECT_THAT(exchange.response.body, StartsWith("Response Exception: "));
    }
    EXPECT_TRUE(fServer.requests().empty());
}

} // namespace
} // namespace tovra::test
