#include "tests/client/RequesterFixture.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/Gate.h"

#include <gmock/gmock.h>

#include <atomic>
#include <optional>

namespace tovra::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// ---------------------------------------------------------------------------------------------------------------
// The outcome table: how an answer's status becomes status, success, error_msg, body and the log's last entry.
// ---------------------------------------------------------------------------------------------------------------

#define kProtocolError "Response EIdHTTPProtocolException: "

struct OutcomeCase {
    const char* name;
    int answerStatus;
    const char* answerBody;
    int status;
    bool success;
    const char* errorMsg;
    const char* body;
    const char* logged; // the text of the log's last entry
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class ExecuteRequestOutcome : public RequesterFixture, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(ExecuteRequestOutcome, FillsTheResponseAndLogsTheAnswer) {
    const OutcomeCase& c = GetParam();
    server().Get("/answer", [&c](const httplib::Request&, httplib::Response& response) {
        response.status = c.answerStatus;
        // Every answer points elsewhere; only a redirect's log entry may say so.
        response.set_header("Location", "/elsewhere");
        if (c.answerStatus != 204) {
            response.set_content(c.answerBody, "text/plain; charset=utf-8");
        }
    });
    server().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("followed", "text/plain");
    });
    start();
    const std::string url = loopback().url("/answer");

    const TTovraJsonResponse response = execute(getOf(url));

    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.success, c.success);
    EXPECT_EQ(response.error_msg, c.errorMsg);
    EXPECT_EQ(response.body, c.body);
    // A protocol error logs its body; an answer that arrived logs "Response: " and what the table gives.
    const std::string logged = c.logged != nullptr ? c.logged : c.body;
    EXPECT_EQ(log(), "2018.04.20 13:03:07|GET:" + url + "\r\n2018.04.20 13:03:07|" + logged + "\r\n");
    EXPECT_EQ(loopback().requests().size(), 1u) << "a redirect must not be followed";
}

const OutcomeCase kOutcomes[] = {
    {"Ok", 200, "{\"error\":0}", 200, true, "", "{\"error\":0}", "Response: {\"error\":0}"},
    // Any other answer names its status line, and a redirect where it points, before the body.
    {"Created", 201, "made", 201, false, "", "made", "Response: HTTP/1.1 201 Created\r\nmade"},
    {"NoContent", 204, "", 204, false, "", "", "Response: HTTP/1.1 204 No Content\r\n"},
    {"MovedPermanently", 301, "gone", 301, false, "", "gone",
     "Response: HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\ngone"},
    {"Found", 302, "moved", 302, false, "", "moved", "Response: HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nmoved"},
    {"TemporaryRedirect", 307, "", 307, false, "", "",
     "Response: HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\n"},
    {"BadRequest", 400, "x", 400, false, "Exception", kProtocolError "HTTP/1.1 400 Bad Request", nullptr},
    {"Forbidden", 403, "x", 403, false, "Forbidden", kProtocolError "HTTP/1.1 403 Forbidden", nullptr},
    {"NotFound", 404, "x", 404, false, "Доступ запрещен", kProtocolError "HTTP/1.1 404 Not Found", nullptr},
    {"MethodNotAllowed", 405, "x", 405, false, "Permission Denied", kProtocolError "HTTP/1.1 405 Method Not Allowed",
     nullptr},
    {"Teapot", 418, "x", 418, false, "Tea Pot?", kProtocolError "HTTP/1.1 418 I'm a teapot", nullptr},
    {"Unprocessable", 422, "x", 422, false, "Unprocessable Entity", kProtocolError "HTTP/1.1 422 Unprocessable Entity",
     nullptr},
    {"Gone", 410, "x", 410, false, "HTTP/1.1 410 Gone", kProtocolError "HTTP/1.1 410 Gone", nullptr},
    {"ServerError", 500, "x", 500, false, "HTTP/1.1 500 Internal Server Error",
     kProtocolError "HTTP/1.1 500 Internal Server Error", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Statuses, ExecuteRequestOutcome, testing::ValuesIn(kOutcomes), CaseName());

TEST_F(RequesterFixture, RedirectsLocationOfBadBytesIsLoggedAsValidUtf8) {
    server().Get("/answer", [](const httplib::Request&, httplib::Response& response) {
        response.status = 303;
        response.set_header("Location", "/\xD0\x9E\xFF");
    });
    start();
    const std::string url = loopback().url("/answer");

    const TTovraJsonResponse response = execute(getOf(url));

    EXPECT_EQ(response.status, 303);
    EXPECT_EQ(
        log(),
        "2018.04.20 13:03:07|GET:" + url +
            "\r\n2018.04.20 13:03:07|Response: HTTP/1.1 303 See Other\r\nLocation: /\xD0\x9E\xEF\xBF\xBD\r\n\r\n");
}

// Found by fuzz-http-answer: a refusal's status line of bytes that are no UTF-8 went into the log and the message
// as they came.
TEST_F(RequesterFixture, AStatusLineOfBadBytesIsLoggedAsValidUtf8) {
    RawHttpServer refusing("HTTP/1.1 500 \xFF\xFE\r\nContent-Length: 0\r\n\r\n");
    start();
    const std::string url = refusing.url("/prepare");
    const std::vector<std::string> fields = {"a=1"};

    const TTovraJsonResponse response = execute(formOf(url, fields));

    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.error_msg, "HTTP/1.1 500 \xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(log(), "2018.04.20 13:03:07|POST:" + url +
                         "a=1\r\n\r\n2018.04.20 13:03:07|Response EIdHTTPProtocolException: HTTP/1.1 500 "
                         "\xEF\xBF\xBD\xEF\xBF\xBD\r\n");
}

// Found by fuzz-http-answer: a garbled status line that libcurl reads as status 1 is no HTTP answer.
TEST_F(RequesterFixture, AnAnswerWithoutAValidStatusIsAFailedExchange) {
    RawHttpServer garbled("HTTP/21.0 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    start();
    const std::vector<std::string> fields = {"a=1"};

    const TTovraJsonResponse response = execute(formOf(garbled.url("/prepare"), fields));

    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error_msg, "The server's answer has no valid HTTP status (1)");
}

// ---------------------------------------------------------------------------------------------------------------
// What goes on the wire and into the log
// ---------------------------------------------------------------------------------------------------------------

using ExecuteRequestWire = RequesterFixture;

TEST_F(ExecuteRequestWire, GetIsHttp11ToTheAddressAloneAndLogsTheParamsAfterIt) {
    server().Get("/catalogue", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<a/>", "text/plain");
    });
    start();
    TRequestOptions options = getOf(loopback().url("/catalogue"));
    options.ROParams = "?ignored=1";

    const TTovraJsonResponse response = execute(options);

    ASSERT_TRUE(response.success) << response.body;
    const RecordedRequest request = loopback().lastRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.path, "/catalogue");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0");
    EXPECT_THAT(log(), StartsWith("2018.04.20 13:03:07|GET:" + loopback().url("/catalogue") + "?ignored=1\r\n"));
}

TEST_F(ExecuteRequestWire, RawPostBodyGoesOutUnchangedWithoutAContentType) {
    server().Post(
        "/raw", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    start();
    const TRequestOptions options = postOf(loopback().url("/raw"), "a=b c&d=Ж");

    const TTovraJsonResponse response = execute(options);

    ASSERT_TRUE(response.success) << response.body;
    const RecordedRequest request = loopback().lastRequest();
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.body, "a=b c&d=Ж");
    EXPECT_EQ(request.headers.count("Content-Type"), 0u);
    EXPECT_THAT(log(), StartsWith("2018.04.20 13:03:07|POST:" + options.ROUrl + "a=b c&d=Ж\r\n"));
}

TEST_F(ExecuteRequestWire, FormPostIsEncodedOnTheWireAndListedUnencodedInTheLog) {
    server().Post("/form", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    start();
    const std::vector<std::string> fields = {"param1=a+b/c", "param2=", "lone"};
    const TRequestOptions options = formOf(loopback().url("/form"), fields);

    ASSERT_TRUE(execute(options).success);

    const RecordedRequest request = loopback().lastRequest();
    EXPECT_EQ(request.body, "param1=a%2Bb%2Fc&param2=&lone");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_THAT(log(), StartsWith("2018.04.20 13:03:07|POST:" + options.ROUrl +
                                  "param1=a+b/c\r\nparam2=\r\nlone\r\n\r\n2018.04.20 13:03:07|Response: ok\r\n"));
}

TEST_F(ExecuteRequestWire, ChoosesTheAddressByAction) {
    server().Get(R"(/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.matches[1].str(), "text/plain");
    });
    TTovraRequester& requester = start();
    requester.SetUrlPrepare(loopback().url("/prepare"));
    requester.SetUrlComplite(loopback().url("/complete"));

    for (const auto& [action, expected] :
         {std::pair<std::uint8_t, const char*>{0, "prepare"}, {1, "complete"}, {5, "own"}}) {
        TRequestOptions options = getOf(loopback().url("/own"));
        options.ROAction = action;
        EXPECT_EQ(execute(options).body, expected) << "action " << int(action);
    }
}

TEST_F(ExecuteRequestWire, NothingOfAPostLingersIntoTheNextGet) {
    server().Post("/form", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("posted", "text/plain");
    });
    server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("got", "text/plain");
    });
    start();
    const std::vector<std::string> fields = {"a=1"};
    const TRequestOptions post = formOf(loopback().url("/form"), fields);

    ASSERT_EQ(execute(post).body, "posted");
    ASSERT_EQ(execute(getOf(loopback().url("/page"))).body, "got");
    ASSERT_EQ(execute(post).body, "posted");

    const std::vector<RecordedRequest> requests = loopback().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].version, "HTTP/1.1");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].headers.count("Content-Type"), 0u);
    EXPECT_EQ(requests[2].version, "HTTP/1.0");
    EXPECT_EQ(requests[2].body, "a=1");
}

TEST_F(ExecuteRequestWire, CookiesComeBackOnTheNextRequest) {
    server().Get("/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Set-Cookie", "session=abc123; Path=/");
        response.set_content("in", "text/plain");
    });
    server().Post("/next", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("next", "text/plain");
    });
    start();
    ASSERT_TRUE(execute(getOf(loopback().url("/login"))).success);

    ASSERT_TRUE(execute(postOf(loopback().url("/next"), "x")).success);

    EXPECT_EQ(loopback().lastRequest().header("Cookie"), "session=abc123");
}

TEST_F(ExecuteRequestWire, AnswerIsDecodedWithItsCharset) {
    server().Get("/cp1251", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("\xCF\xF0\xE8\xE2\xE5\xF2", "text/plain; charset=windows-1251");
    });
    server().Get("/json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{\"n\":\"Ок\"}", "application/json");
    });
    start();

    EXPECT_EQ(execute(getOf(loopback().url("/cp1251"))).body, "Привет");
    EXPECT_EQ(execute(getOf(loopback().url("/json"))).body, "{\"n\":\"Ок\"}");
    EXPECT_THAT(log(), HasSubstr("|Response: Привет\r\n"));
}

// ---------------------------------------------------------------------------------------------------------------
// Failures without an answer: status 0, "Response Exception: " and the message
// ---------------------------------------------------------------------------------------------------------------

using ExecuteRequestFailure = RequesterFixture;

void expectOtherFailure(const TTovraJsonResponse& response, const std::string& message) {
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error_msg, message);
    EXPECT_EQ(response.body, "Response Exception: " + message);
}

TEST_F(ExecuteRequestFailure, UnreachablePort) {
    std::string url;
    {
        LoopbackServer closed; // once stopped, nobody listens on its port any more
        closed.start();
        closed.stop();
        url = closed.url("/");
    }
    start();

    const TTovraJsonResponse response = execute(getOf(url));

    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.success);
    EXPECT_THAT(response.body, StartsWith("Response Exception: "));
    EXPECT_THAT(response.error_msg, HasSubstr("onnect"));
    EXPECT_EQ(requester().LastMessage(), response.error_msg);
    EXPECT_EQ(log(), "2018.04.20 13:03:07|GET:" + url + "\r\n2018.04.20 13:03:07|" + response.body + "\r\n");
}

// A server that a test made but never started must not leave a port that accepts and never answers: a request to
// it would wait for the whole time limit instead of being refused at once.
TEST_F(ExecuteRequestFailure, PortOfAServerNeverStartedIsClosedWithIt) {
    std::string url;
    {
        const LoopbackServer neverStarted;
        url = neverStarted.url("/");
    }
    RequesterSettings patient = settings();
    patient.connectTimeout = std::chrono::seconds(5);
    patient.exchangeTimeout = std::chrono::seconds(5);
    start(std::move(patient));

    const TTovraJsonResponse response = execute(getOf(url));

    EXPECT_EQ(response.status, 0);
    EXPECT_THAT(response.error_msg, HasSubstr("onnect"));
    EXPECT_THAT(response.error_msg, testing::Not(HasSubstr("timed out")));
}

TEST_F(ExecuteRequestFailure, ActionWithoutAnAddressSendsNothing) {
    start();
    TRequestOptions options = getOf(loopback().url("/"));
    options.ROAction = 2;

    expectOtherFailure(execute(options), "The request has no address");
    EXPECT_TRUE(loopback().requests().empty());
    EXPECT_EQ(log(),
              "2018.04.20 13:03:07|GET:\r\n2018.04.20 13:03:07|Response Exception: The request has no address\r\n");
}

TEST_F(ExecuteRequestFailure, DeleteAndUnknownRequestTypesSendNothing) {
    server().Delete("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "x"); });
    server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "x"); });
    start();
    for (const char* type : {"DELETE", "get", "PUT", ""}) {
        TRequestOptions options = getOf(loopback().url("/"));
        options.RORequestType = type;
        expectOtherFailure(execute(options), std::string("The request type '") + type + "' is not supported");
    }
    EXPECT_TRUE(loopback().requests().empty());
}

TEST_F(ExecuteRequestFailure, AddressOfAnotherSchemeIsRefused) {
    const TempDir secrets;
    const auto file = secrets.write("secret.txt", "do not read");
    start();
    for (const std::string& url :
         {"file://" + file.string(), std::string("ftp://127.0.0.1:1/"), std::string("no address")}) {
        const TTovraJsonResponse response = execute(getOf(url));
        EXPECT_EQ(response.status, 0) << url;
        EXPECT_THAT(response.body, StartsWith("Response Exception: ")) << url;
        EXPECT_THAT(response.body, testing::Not(HasSubstr("do not read")));
    }
}

struct BodyLimitCase {
    const char* name;
    bool chunked;
    std::size_t bytes;
    bool fits;
};

void PrintTo(const BodyLimitCase& c, std::ostream* out) {
    *out << c.name;
}

class ExecuteRequestBodyLimit : public RequesterFixture, public testing::WithParamInterface<BodyLimitCase> {};

TEST_P(ExecuteRequestBodyLimit, AnswerOverTheLimitFails) {
    const BodyLimitCase& c = GetParam();
    server().Get("/big", [&c](const httplib::Request&, httplib::Response& response) {
        const std::string body(c.bytes, 'x');
        if (!c.chunked) {
            response.set_content(body, "text/plain");
            return;
        }
        response.set_chunked_content_provider("text/plain", [body](std::size_t, httplib::DataSink& sink) {
            for (std::size_t at = 0; at < body.size(); at += 256) {
                if (!sink.write(body.data() + at, std::min<std::size_t>(256, body.size() - at))) {
                    return false;
                }
            }
            sink.done();
            return true;
        });
    });
    RequesterSettings limited = settings();
    limited.maxBodyBytes = 1024;
    start(std::move(limited));

    const TTovraJsonResponse response = execute(getOf(loopback().url("/big")));

    if (c.fits) {
        EXPECT_TRUE(response.success);
        EXPECT_EQ(response.body, std::string(c.bytes, 'x'));
    } else {
        expectOtherFailure(response, "The answer is larger than 1024 bytes");
    }
}

const BodyLimitCase kBodyLimits[] = {
    {"SizedAtTheLimit", false, 1024, true},
    {"SizedOverTheLimit", false, 1025, false},
    {"ChunkedAtTheLimit", true, 1024, true},
    {"ChunkedOverTheLimit", true, 4096, false},
};

INSTANTIATE_TEST_SUITE_P(Sizes, ExecuteRequestBodyLimit, testing::ValuesIn(kBodyLimits), CaseName());

TEST_F(ExecuteRequestFailure, ServerThatNeverAnswersFailsAtTheTimeLimit) {
    Gate gate;
    server().Get("/silent", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait(std::chrono::seconds(10));
        response.set_content("late", "text/plain");
    });
    RequesterSettings impatient = settings();
    impatient.connectTimeout = std::chrono::milliseconds(300);
    impatient.exchangeTimeout = std::chrono::milliseconds(300);
    start(std::move(impatient));

    const TTovraJsonResponse response = execute(getOf(loopback().url("/silent")));
    // A request that reached the handler only after the time limit must not outlive the gate.
    gate.open();
    shutDown();

    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.success);
    EXPECT_THAT(response.body, StartsWith("Response Exception: "));
    EXPECT_THAT(response.error_msg, HasSubstr("timed out"));
}

// A run that is interrupted abandons the exchange under way: it ends at once as a failure of its own, and the
// request log's entries stay whole.
TEST_F(ExecuteRequestFailure, AnExchangeIsAbandonedWhenTheCancelHookSaysSo) {
    Gate gate;
    server().Post("/silent", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait(std::chrono::seconds(10));
        response.set_content("late", "text/plain");
    });
    int waits = 0;
    RequesterSettings interrupted = settings();
    interrupted.onWait = [&waits] { ++waits; };
    interrupted.cancelled = [&waits] { return waits >= 3; };
    start(std::move(interrupted));

    const std::vector<std::string> fields = {"a=1"};
    const TTovraJsonResponse response = execute(formOf(loopback().url("/silent"), fields));
    gate.open();
    shutDown();

    EXPECT_EQ(waits, 3);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.error_msg, "The exchange was abandoned before its answer came");
    EXPECT_EQ(log(), "2018.04.20 13:03:07|POST:" + loopback().url("/silent") +
                         "a=1\r\n\r\n2018.04.20 13:03:07|Response Exception: The exchange was abandoned before its "
                         "answer came\r\n");
}

TEST_F(ExecuteRequestWire, WaitingCallsOnWaitOnTheCallingThread) {
    Gate gate;
    server().Get("/slow", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait(std::chrono::seconds(10));
        response.set_content("done", "text/plain");
    });
    int calls = 0;
    const auto caller = std::this_thread::get_id();
    bool otherThread = false;
    RequesterSettings watched = settings();
    // The first calls prove the wait is reported; then the server is let go.
    watched.onWait = [&] {
        otherThread = otherThread || std::this_thread::get_id() != caller;
        if (++calls == 3) {
            gate.open();
        }
    };
    start(std::move(watched));

    const TTovraJsonResponse response = execute(getOf(loopback().url("/slow")));
    gate.open();
    shutDown();

    EXPECT_TRUE(response.success) << response.body;
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(otherThread);
}

// A front end's wait callback may let the user start another exchange; the one under way must not be disturbed.
TEST_F(ExecuteRequestWire, ExchangeStartedWhileWaitingIsRefusedAndTheFirstCompletes) {
    Gate gate;
    server().Get("/slow", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait(std::chrono::seconds(10));
        response.set_content("first", "text/plain");
    });
    std::optional<TTovraJsonResponse> nested;
    RequesterSettings reentrant = settings();
    reentrant.onWait = [&] {
        if (!nested) {
            nested = execute(getOf(loopback().url("/slow")));
            gate.open();
        }
    };
    start(std::move(reentrant));

    const TTovraJsonResponse response = execute(getOf(loopback().url("/slow")));
    gate.open();
    shutDown();

    EXPECT_TRUE(response.success) << response.body;
    EXPECT_EQ(response.body, "first");
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->status, 0);
    EXPECT_EQ(nested->body, "Response Exception: Another exchange is still in progress");
    EXPECT_EQ(loopback().requests().size(), 1u);
}

// The request's entry is written while the exchange waits, so whatever a wait callback logs must still come after
// it, and the answer's entry last.
TEST_F(ExecuteRequestWire, RequestIsLoggedBeforeAnythingLoggedWhileWaiting) {
    Gate gate;
    server().Get("/slow", [&gate](const httplib::Request&, httplib::Response& response) {
        gate.wait(std::chrono::seconds(10));
        response.set_content("first", "text/plain");
    });
    const std::string slow = loopback().url("/slow");
    const std::string other = loopback().url("/other");
    bool nested = false;
    RequesterSettings reentrant = settings();
    reentrant.onWait = [&] {
        if (!nested) {
            nested = true;
            execute(getOf(other));
            gate.open();
        }
    };
    start(std::move(reentrant));

    const TTovraJsonResponse response = execute(getOf(slow));
    gate.open();
    shutDown();

    ASSERT_TRUE(response.success) << response.body;
    const std::string stamp = "2018.04.20 13:03:07|";
    EXPECT_EQ(log(), stamp + "GET:" + slow + "\r\n" + stamp + "GET:" + other + "\r\n" + stamp +
                         "Response Exception: Another exchange is still in progress\r\n" + stamp +
                         "Response: first\r\n");
}

} // namespace
} // namespace tovra::test
