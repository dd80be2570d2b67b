#include "client/uJSONRequester.h"

#include "client/Charset.h"
#include "client/detail/FormEncoder.h"
#include "client/detail/HttpClient.h"

#include <stdexcept>
#include <utility>

namespace tovra {

ProbeCall formCall(std::string url, std::vector<std::string> fields) {
    ProbeCall call;
    call.url = std::move(url);
    call.body = formBody(fields);
    call.logLines = std::move(fields);
    return call;
}

std::vector<ProbeExchange> TTovraRequester::PostTogether(const ProbeCall& call, std::size_t count,
                                                         std::chrono::milliseconds deadline) {
    if (deadline <= std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("A probe exchange needs a deadline above zero");
    }
    // The entries ExecuteRequest writes for a form post or a raw body, one for each request.
    TRequestOptions options;
    options.RORequestType = "POST";
    options.ROAction = 5;
    options.ROUrl = call.url;
    if (call.logLines.empty()) {
        options.ROParams = call.body;
    } else {
        options.ROPostParams = &call.logLines;
    }
    for (std::size_t i = 0; i < count; ++i) {
        LogRequest(options, call.url);
    }

    std::vector<ProbeExchange> exchanges(count);
    const auto startedAt = ExchangeStart();
    std::vector<TimedHttpResult> results;
    if (call.url.empty()) {
        results.resize(count);
        for (TimedHttpResult& result : results) {
            result.result = HttpResult::failure("The request has no address");
        }
    } else if (fIdHTTP->busy()) {
        results.resize(count);
        for (TimedHttpResult& result : results) {
            result.result = HttpResult::failure("Another exchange is still in progress");
        }
    } else {
        results = fIdHTTP->postTogether(call.url, call.body, call.contentType, count, deadline);
    }

    for (std::size_t i = 0; i < count; ++i) {
        TimedHttpResult& timed = results[i];
        ProbeExchange& exchange = exchanges[i];
        exchange.url = call.url;
        exchange.timedOut = timed.timedOut;
        exchange.headers = std::move(timed.headers);
        exchange.timeline = {timed.timeline.sent, timed.timeline.firstByte, timed.timeline.answered};
        fAnswerTimes.push_back({call.url, timed.timeline.answered.value_or(0.0), timed.result.answered});
        if (timed.result.answered) {
            exchange.statusLine = timed.result.exchange.statusLine;
            exchange.answer.json = decodeBody(timed.result.body, timed.result.contentType);
            exchange.jsonObject = !readAnswerFields(exchange.answer);
        }
        ReadAnswer(std::move(timed.result), exchange.response);
        fLastExchange.method = options.RORequestType;
        fLastExchange.url = call.url;
        fLastExchange.started = startedAt;
        ExchangeDone();
    }
    return exchanges;
}

ProbeExchange TTovraRequester::PostProbe(const ProbeCall& call, std::chrono::milliseconds deadline) {
    return std::move(PostTogether(call, 1, deadline).front());
}

} // namespace tovra
