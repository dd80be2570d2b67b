#pragma once

#include "client/HttpExchange.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

// The User-Agent of every request, as the program has always sent it.
inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0";
// The type of every form the client posts.
inline constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

// What the HTTP client takes from outside, fixed for its life.
struct HttpSettings {
    // A PEM file of trusted root certificates; empty for the system's trusted roots.
    std::string caBundle;
    // Time to establish a connection (name resolution included), and for the whole exchange.
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds exchangeTimeout{60'000};
    // An answer body longer than this ends the exchange as a failure.
    std::size_t maxBodyBytes = 16u * 1024u * 1024u;
    // Called every few milliseconds while an exchange waits for the network, on the calling thread. May be empty.
    std::function<void()> onWait;
    // Asked as often, after onWait: true abandons the exchange, which then ends as cancelled. May be empty.
    std::function<bool()> cancelled;
    // Whether the exchanges of perform() record the request's headers and when its last byte went out. Only the
    // library's debug messages show them, and having it write those costs an exchange a twentieth of its work.
    bool recordRequestHeaders = true;
};

// What came of one exchange at the transport level.
struct HttpResult {
    bool answered = false;   // an HTTP answer arrived in full; otherwise message says what failed
    long status = 0;         // the answer's status code
    std::string contentType; // the answer's Content-Type header, empty when it had none
    std::string body;        // the raw body bytes
    std::string message;     // for a failure, what went wrong, as the request log has it
    bool cancelled = false;  // the exchange was abandoned because HttpSettings::cancelled said so
    // The exchange as it went over the wire: request headers and body as sent, the answer's status line, headers
    // and Location, the failure classified, the timings. Its responseBody is left empty: body holds the bytes.
    HttpExchange exchange;

    static HttpResult failure(std::string why, ExchangeFailure kind = ExchangeFailure::Transport,
                              std::string whyForPeople = {}) {
        HttpResult result;
        result.exchange.failure = kind;
        result.exchange.failureMessage = whyForPeople.empty() ? why : std::move(whyForPeople);
        result.exchange.clientMessage = why;
        result.message = std::move(why);
        return result;
    }
};

// When the parts of one exchange happened, in milliseconds from the exchange's reference point (see postTogether);
// none for a part that was never reached.
struct HttpTimeline {
    std::optional<double> sent;      // the request's last byte handed to the connection
    std::optional<double> firstByte; // the answer's first byte
    std::optional<double> answered;  // the answer complete, or the exchange given up
};

// One exchange of postTogether: what post() would give, with the answer's headers and the timeline.
struct TimedHttpResult {
    HttpResult result;
    std::vector<std::pair<std::string, std::string>> headers; // the final answer's, as sent, in order
    bool timedOut = false;                                    // given up at the deadline
    HttpTimeline timeline;
};

// The requester's HTTP client: one libcurl handle kept for the client's life, so that connections and the cookies
// that servers set live as long as it does. Every transfer runs through a multi handle so that
// HttpSettings::onWait is called while the network is slow.
//
// Every failure of an exchange (an option the library refuses, the connection, TLS, a time limit, the body cap)
// comes back as an HttpResult that was not answered, and so does an exchange abandoned on request (cancelled). The only
// exception is for misuse: an exchange started while another is under way (from onWait) throws std::logic_error; check
// busy() first.
class HttpClient {
public:
    // Throws std::runtime_error when the library's handles cannot be made or set up.
    explicit HttpClient(HttpSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Work of the caller's that may run while the exchange waits for the network: called once, on the calling
    // thread, the first time the exchange waits (the connection begun), before any onWait; not called when the
    // exchange ends without waiting. May be empty.
    using FirstWait = std::function<void()>;

    // A GET as HTTP/1.1.
    HttpResult get(const std::string& url, const FirstWait& firstWait = {});
    // A POST as HTTP/1.0 on a fresh connection. An empty contentType sends no Content-Type header at all.
    HttpResult post(const std::string& url, const std::string& body, const std::string& contentType,
                    const FirstWait& firstWait = {});

    // `count` identical POSTs as post() sends them (HTTP/1.0, the same headers, each on a fresh connection of its
    // own, which is closed afterwards), each given at most `deadline` from its start, connecting included; the
    // answers are read as post() reads them. With a count above 1 and a body that is not empty they are released
    // together: every connection is opened and sent its whole request but the body's last byte, and once all of them
    // are (or have failed), the last bytes are written in one tight pass, so that they reach the server within a
    // fraction of a millisecond of each other. The timelines count from that release; for a single post or an empty
    // body, from the call's start. The connections are made from this client's settings but share nothing with its
    // kept handle (no cookies). Throws std::logic_error while another exchange is under way, as post() does.
    std::vector<TimedHttpResult> postTogether(const std::string& url, const std::string& body,
                                              const std::string& contentType, std::size_t count,
                                              std::chrono::milliseconds deadline);

    // True while an exchange is under way, that is, while onWait runs.
    bool busy() const { return fBusy; }

private:
    struct Handles;
    HttpResult perform(const std::string& url, const std::string* postBody, const std::string& contentType,
                       const FirstWait& firstWait);

    HttpSettings fSettings;
    std::unique_ptr<Handles> fHandles;
    bool fBusy = false;
};

} // namespace tovra
