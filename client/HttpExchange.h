#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// One header line as it went over the wire, name and value apart (the value without its leading blanks).
struct HttpHeader {
    std::string name;
    std::string value;
    bool operator==(const HttpHeader&) const = default;
};

// Why an exchange did not give what its caller reads. The first group is the transport's (no HTTP answer came),
// the second the answer's.
enum class ExchangeFailure {
    None,            // an answer with status 200 (and, for a call that reads JSON, a JSON object)
    NotSent,         // refused before anything went out: no address, an unsupported request type, one in progress
    BadAddress,      // the address is malformed or names a scheme other than http and https
    NameNotResolved, // the host name could not be resolved
    Refused,         // nobody accepted the connection
    TimedOut,        // a time limit passed; timeLimit says which
    Tls,             // the TLS handshake or the certificate check failed
    TooLarge,        // the answer's body is over the client's cap
    Broken,          // the connection broke, or the server closed it without a whole answer
    Transport,       // any other failure of the HTTP client
    Redirect,        // a 3xx answer; location says where to
    HttpStatus,      // an answer with a status other than 200
    NotJson,         // a 200 answer whose body is no JSON object, for a call that reads one
};

// When the phases of an exchange ended, counted from its start, as the HTTP client measured them. Zero for a
// phase that never took place (no TLS over http, nothing after a refused connection).
struct ExchangeTimings {
    std::chrono::microseconds nameResolved{0};   // name lookup done
    std::chrono::microseconds connected{0};      // TCP connection established
    std::chrono::microseconds tlsDone{0};        // TLS handshake done; zero without TLS
    std::chrono::microseconds requestStarted{0}; // about to send the request
    std::chrono::microseconds requestSent{0};    // the request's last byte handed to the network; 0 unrecorded
    std::chrono::microseconds firstByte{0};      // the answer's first byte arrived
    std::chrono::microseconds total{0};          // the exchange ended

    // The lengths of the phases, as an HTTP archive's timings give them: each from the end of the one before.
    std::chrono::microseconds dns() const { return nameResolved; }
    std::chrono::microseconds connect() const { return since(nameResolved, connected); }
    std::chrono::microseconds tls() const { return since(connected, tlsDone); }
    std::chrono::microseconds send() const { return since(requestStarted, requestSent); }
    std::chrono::microseconds wait() const {
        return since(requestSent > requestStarted ? requestSent : requestStarted, firstByte);
    }
    std::chrono::microseconds receive() const { return since(firstByte, total); }

private:
    static std::chrono::microseconds since(std::chrono::microseconds from, std::chrono::microseconds to) {
        return to > from ? to - from : std::chrono::microseconds{0};
    }
};

// One HTTP exchange as it went over the wire: what was sent, what came back, how it failed and how long each part
// took. The requester makes one for every exchange (catalogue download, payment call, report). It holds only what
// travelled: the merchant's secret key is never sent, so it is in no exchange.
struct HttpExchange {
    // The request.
    std::string method;                     // "GET" or "POST"; the type asked for when it was refused before sending
    std::string url;                        // the address as given, empty when the request had none
    std::string peer;                       // the address's "host:port" (the scheme's port when it names none)
    std::string httpVersion;                // the version requested: "HTTP/1.1" for a GET, "HTTP/1.0" for a POST
    std::vector<HttpHeader> requestHeaders; // as sent, in order; empty when nothing went out or none were recorded
    std::string requestBody;                // the body's bytes as sent (a form already encoded); empty for a GET
    bool requestSent = false;               // the request's headers went out
    // What the client gave the request, also when nothing went out: its User-Agent, and its Content-Type (empty
    // for none).
    std::string userAgent;
    std::string contentType;

    // The answer.
    std::string statusLine;                  // as sent, e.g. "HTTP/1.1 404 Not Found"; empty without an answer
    std::int32_t status = 0;                 // 0 without an answer
    std::vector<HttpHeader> responseHeaders; // the final answer's, in order
    std::string responseBody;                // the raw bytes, before any character set was decoded
    std::string location;                    // a redirect's Location header as sent

    // The outcome.
    ExchangeFailure failure = ExchangeFailure::None;
    // Says what went wrong in a few words for a person, in English: "connection refused (127.0.0.1:8089)",
    // "time limit of 60 s passed (127.0.0.1:8089)", "HTTP status 404 \"Not Found\"", "not JSON: it begins ...";
    // empty for ExchangeFailure::None.
    std::string failureMessage;
    // The HTTP client's own message for a transport failure, as the request log has it.
    std::string clientMessage;
    // For ExchangeFailure::TimedOut: the limit that passed (the connection's or the whole exchange's).
    std::chrono::milliseconds timeLimit{0};

    // When it started, by the requester's clock, and what the client measured.
    std::chrono::system_clock::time_point started;
    ExchangeTimings timings;

    // True when an HTTP answer came in full, whatever its status (one cut short at the body cap did not).
    bool answered() const { return status != 0; }
    // The first header of the answer with the name, in any letter case; empty when there is none.
    std::string_view responseHeader(std::string_view name) const;
    // The same for the request.
    std::string_view requestHeader(std::string_view name) const;
};

// A short name for the failure, for tests and for machine-read reports ("refused", "timed-out", ...).
std::string_view failureName(ExchangeFailure failure);

// True for the failures where no HTTP answer came (the transport's), false for None and the answer's own.
bool noAnswer(ExchangeFailure failure);

// The status code and reason phrase of a status line ("HTTP/1.1 404 Not Found" gives 404 and "Not Found"); the
// phrase is empty when the line has none.
struct StatusParts {
    std::int32_t code = 0;
    std::string phrase;
};
StatusParts statusParts(std::string_view statusLine, std::int32_t status);

} // namespace tovra
