#pragma once

#include "client/ApiRecords.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra {

// The records of the probes' exchanges: calls the catalogue never makes (one call many times at once, a call given
// up at a short deadline, bodies of the bench's own making), which the requester sends and logs like every other
// exchange (TTovraRequester::PostTogether and PostProbe).

// One POST of a probe, as it goes on the wire.
struct ProbeCall {
    std::string url;
    std::string body;                                              // the bytes sent, as they are
    std::string contentType = "application/x-www-form-urlencoded"; // empty sends no Content-Type at all
    // What the request log shows after the address: the form's fields unencoded, one "name=value" a line in wire
    // order, as for every form post; when empty, the body itself.
    std::vector<std::string> logLines;
};

// The form post of a field list ("name=value" each, unencoded, in wire order), encoded as every form post is.
ProbeCall formCall(std::string url, std::vector<std::string> fields);

// When the parts of one probe exchange happened, in milliseconds from the release of the calls sent together (for
// a single call, from its start); none for a part never reached. A part before the release (an answer that came
// before the request was complete) is negative.
struct ExchangeTimeline {
    std::optional<double> sent;      // the request's last byte went out
    std::optional<double> firstByte; // the answer's first byte came
    std::optional<double> answered;  // the answer was complete, or the exchange was given up
};

// What one probe exchange came to.
struct ProbeExchange {
    std::string url;
    // As the requester's executor fills it for the same outcome: success only for status 200, and for an error
    // status or a failure the body the request log shows ("Response EIdHTTPProtocolException: ...").
    TTovraJsonResponse response;
    // The six fields read from the answer's body by the payment call's rule, whatever the status; json holds the
    // body decoded as every answer is. All empty when no answer came.
    TTovraJsonAnswer answer;
    bool jsonObject = false;                                  // the answer's body is a JSON object
    std::string statusLine;                                   // as sent, e.g. "HTTP/1.1 500 Internal Server Error"
    std::vector<std::pair<std::string, std::string>> headers; // the answer's, as sent, in order
    bool timedOut = false; // the deadline passed before the answer was complete: the bench gave up on it
    ExchangeTimeline timeline;

    bool answered() const { return response.status != 0; }
};

// How long one exchange took, for the run's answer-time figures.
struct AnswerTime {
    std::string url;
    double milliseconds = 0; // from the request's start (for calls released together, the release) to its end
    bool answered = false;   // an HTTP answer came; otherwise the time is that of the failure
};

} // namespace tovra
