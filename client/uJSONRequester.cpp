// The requester, under the names (uJSONRequester, TTovraRequester, GetRequest, UrlComplite) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#include "client/uJSONRequester.h"

#include "client/Charset.h"
#include "client/IntegerText.h"
#include "client/JsonText.h"
#include "client/QuotedText.h"
#include "client/detail/FormEncoder.h"
#include "client/detail/HttpClient.h"
#include "crypto/Md5.h"

#include <cstdint>
#include <map>
#include <stdexcept>

namespace tovra {
namespace {

constexpr std::uint8_t kActionPrepare = 0;
constexpr std::uint8_t kActionComplete = 1;
constexpr std::uint8_t kActionOwnUrl = 5;

// What the payment system writes into error_msg for the statuses it has its own word for.
std::string protocolErrorText(std::int32_t status, const std::string& message) {
    static const std::map<std::int32_t, std::string> texts = {
        {400, "Exception"},
        {403, "Forbidden"},
        {404, "Доступ запрещен"},
        {405, "Permission Denied"},
        {406, "Not Acceptable Request"},
        {409, "Conflict"},
        {416, "Range not satisfied"},
        {418, "Tea Pot?"},
        {422, "Unprocessable Entity"},
    };
    const auto found = texts.find(status);
    return found == texts.end() ? message : found->second;
}

} // namespace

TTovraRequester::TTovraRequester(RequesterSettings settings)
    : fSettings(std::move(settings)), fLog(fSettings.logDirectory, fSettings.clock, fSettings.onLogFailure),
      fIdHTTP(std::make_unique<HttpClient>(
          HttpSettings{fSettings.caBundle, fSettings.connectTimeout, fSettings.exchangeTimeout, fSettings.maxBodyBytes,
                       fSettings.onWait, fSettings.cancelled, fSettings.recordRequestHeaders})) {}

TTovraRequester::~TTovraRequester() = default;

TTovraJsonAnswer TTovraRequester::GetRequest(TTovraAPIParams params) {
    const std::optional<std::int32_t> action = parseInt32(params.action);
    if (!action) {
        throw std::invalid_argument("'" + params.action + "' is not a valid integer value");
    }
    TTovraJsonAnswer answer;
    TTovraJsonResponse response =
        PostForm(paymentFields(params), static_cast<std::uint8_t>(static_cast<std::uint32_t>(*action) & 0xFFu));
    if (!response.success) {
        ExchangeDone();
        return answer;
    }

    answer.json = std::move(response.body);
    if (std::optional<std::string> problem = readAnswerFields(answer)) {
        fLastMessage = std::move(*problem);
        NotJson(answer.json);
    }
    ExchangeDone();
    return answer;
}

void TTovraRequester::ExchangeDone() const {
    if (fSettings.onExchange) {
        fSettings.onExchange(fLastExchange);
    }
}

std::chrono::system_clock::time_point TTovraRequester::ExchangeStart() const noexcept {
    // A clock that fails must not cost the exchange.
    try {
        return fSettings.clock();
    } catch (...) {
        return {};
    }
}

void TTovraRequester::NotJson(const std::string& body) {
    fLastExchange.failure = ExchangeFailure::NotJson;
    fLastExchange.failureMessage =
        body.empty() ? "not JSON: the body is empty" : "not JSON: it begins " + inQuotes(body, 60);
}

std::vector<std::string> paymentFields(const TTovraAPIParams& params) {
    return {
        "tovra_trans_id=" + params.tovra_trans_id,
        "service_id=" + params.service_id,
        "merchant_trans_id=" + params.merchant_trans_id,
        "merchant_prepare_id=" + params.merchant_prepare_id,
        "amount=" + params.amount,
        "action=" + params.action,
        "error=" + params.error,
        "error_note=" + params.error_note,
        "sign_time=" + params.sign_time,
        "sign_string=" + params.sign_string,
        "tovra_paydoc_id=" + params.tovra_paydoc_id,
    };
}

std::optional<std::string> readAnswerFields(TTovraJsonAnswer& answer) {
    return readJsonFields(answer.json, "The answer",
                          {
                              {"tovra_trans_id", &answer.tovra_trans_id},
                              {"merchant_trans_id", &answer.merchant_trans_id},
                              {"merchant_prepare_id", &answer.merchant_prepare_id},
                              // A null, object or array reads as empty here too, so that "merchant_confirm_id": null
                              // in a correct Prepare answer does not cut the reading short.
                              {"merchant_confirm_id", &answer.merchant_confirm_id},
                              {"error", &answer.error},
                              {"error_note", &answer.error_note},
                          });
}

TTovraJsonResponse TTovraRequester::PostForm(const std::vector<std::string>& fields, std::uint8_t action,
                                             std::string url) {
    TRequestOptions options;
    options.RORequestType = "POST";
    options.ROPostParams = &fields;
    options.ROAction = action;
    options.ROUrl = std::move(url);
    TTovraJsonResponse response;
    ExecuteRequest(options, response);
    return response;
}

std::string TTovraRequester::md5(std::string_view text) {
    // One byte per UTF-16 code unit: ASCII as itself, every other unit (two for a character beyond U+FFFF) as "?".
    // The texts signed are nearly all ASCII: runs of it are found a block at a time and taken over whole, and a
    // text that is ASCII throughout is digested as it stands.
    std::string bytes;
    std::string_view digested = text;
    std::size_t pos = asciiRunEnd(text, 0);
    if (pos < text.size()) {
        bytes.reserve(text.size());
        bytes.append(text.substr(0, pos));
        while (pos < text.size()) {
            const char32_t codePoint = nextCodePoint(text, pos);
            if (codePoint < 0x80) {
                bytes += static_cast<char>(codePoint);
            } else {
                bytes += codePoint != kInvalidUtf8 && codePoint > 0xFFFF ? "??" : "?";
            }
            const std::size_t runEnd = asciiRunEnd(text, pos);
            bytes.append(text.substr(pos, runEnd - pos));
            pos = runEnd;
        }
        digested = bytes;
    }

    return md5Hex(digested);
}

namespace {

// The status line as the server sent it, or the bare code when it sent none the client kept.
std::string statusText(const HttpExchange& exchange, long status) {
    return exchange.statusLine.empty() ? "HTTP status " + std::to_string(status) : exchange.statusLine;
}


// "404 \"Not Found\"", the phrase as the server sent it.
std::string statusCodeAndPhrase(const HttpExchange& exchange) {
    const StatusParts parts = statusParts(exchange.statusLine, exchange.status);
    std::string text = std::to_string(parts.code);
    if (!parts.phrase.empty()) {
        text += " " + inQuotes(parts.phrase, 80);
    }
    return text;
}

const std::string& chosenAddress(const TRequestOptions& options, const std::string& prepare,
                                 const std::string& complete) {
    static const std::string none;
    switch (options.ROAction) {
    case kActionPrepare:
        return prepare;
    case kActionComplete:
        return complete;
    case kActionOwnUrl:
        return options.ROUrl;
    default:
        return none;
    }
}

} // namespace

// The request as the log shows it: a form post's fields unencoded, one a line. A type that is refused has none.
void TTovraRequester::LogRequest(const TRequestOptions& options, const std::string& address) {
    RequestLog& log = fLog;
    if (options.RORequestType == "GET") {
        log.write({"GET:", address, options.ROParams});
    } else if (options.RORequestType == "POST") {
        if (options.ROPostParams == nullptr) {
            log.write({"POST:", address, options.ROParams});
            return;
        }
        std::size_t size = 0;
        for (const std::string& line : *options.ROPostParams) {
            size += line.size() + 2;
        }
        std::string lines;
        lines.reserve(size);
        for (const std::string& line : *options.ROPostParams) {
            lines += line;
            lines += "\r\n";
        }
        log.write({"POST:", address, lines});
    }
}

namespace {

HttpResult send(HttpClient& http, const TRequestOptions& options, const std::string& address,
                const HttpClient::FirstWait& firstWait) {
    const bool get = options.RORequestType == "GET";
    if (!get && options.RORequestType != "POST") {
        return HttpResult::failure(
            "The request type '" + options.RORequestType + "' is not supported", ExchangeFailure::NotSent,
            "not sent: the request type " + inQuotes(options.RORequestType) + " is not supported");
    }
    if (address.empty()) {
        return HttpResult::failure("The request has no address", ExchangeFailure::NotSent,
                                   "not sent: the request has no address");
    }
    // A wait callback may try a second exchange while the first is under way: that one fails as any other.
    if (http.busy()) {
        return HttpResult::failure("Another exchange is still in progress", ExchangeFailure::NotSent,
                                   "not sent: another exchange is still in progress");
    }
    if (get) {
        return http.get(address, firstWait);
    }
    if (!options.ROParams.empty()) {
        return http.post(address, options.ROParams, {}, firstWait);
    }
    static const std::vector<std::string> noFields;
    return http.post(address, formBody(options.ROPostParams != nullptr ? *options.ROPostParams : noFields),
                     "application/x-www-form-urlencoded", firstWait);
}

} // namespace

void TTovraRequester::ExecuteRequest(const TRequestOptions& options, TTovraJsonResponse& response) {
    const std::string& address = chosenAddress(options, fUrlPrepare, fUrlComplite);
    // The request's entry is written while the exchange first waits for the network, where its file's opening and
    // closing cost the call next to nothing, and before anything else of the exchange is logged in any case: an
    // exchange that never waits, or is refused before it starts, has its request logged as it ends.
    bool logged = false;
    const HttpClient::FirstWait logTheRequest = [&] {
        LogRequest(options, address);
        logged = true;
    };
    const auto startedAt = ExchangeStart();
    const auto started = std::chrono::steady_clock::now();
    HttpResult result = send(*fIdHTTP, options, address, logTheRequest);
    fAnswerTimes.push_back(
        {address, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count(),
         result.answered});
    if (!logged) {
        LogRequest(options, address);
    }
    result.exchange.method = options.RORequestType;
    result.exchange.url = address;
    result.exchange.started = startedAt;
    ReadAnswer(std::move(result), response);
}

void TTovraRequester::ReadAnswer(HttpResult result, TTovraJsonResponse& response) {
    // Swapped in, not assigned: an assignment keeps the old strings' room, and the room of one catalogue's body
    // would stay with every later exchange. The old one goes with result.
    std::swap(fLastExchange, result.exchange);
    if (!result.answered) {
        fLastMessage = result.message;
        response.success = false;
        response.status = 0;
        response.error_msg = result.message;
        response.body = "Response Exception: " + result.message;
        fLog.write(response.body);
        return;
    }
    response.status = static_cast<std::int32_t>(result.status);
    // The exchange keeps the bytes as they came; the response gets them decoded.
    fLastExchange.responseBody = result.body;
    if (result.status >= 400) {
        // The server's own bytes, taken as UTF-8 as the rest of the log is (and as a redirect's below).
        const std::string message = decodeCharset(statusText(fLastExchange, result.status), "UTF-8");
        fLastExchange.failure = ExchangeFailure::HttpStatus;
        fLastExchange.failureMessage = "HTTP status " + statusCodeAndPhrase(fLastExchange);
        fLastMessage = message;
        response.success = false;
        response.error_msg = protocolErrorText(response.status, message);
        response.body = "Response EIdHTTPProtocolException: " + message;
        fLog.write(response.body);
        return;
    }

    response.body = decodeOwnedBody(std::move(result.body), result.contentType);
    response.success = response.status == 200;
    if (response.success) {
        fLog.write({"Response: ", response.body});
        return;
    }
    // Any other answer (a redirect to a login page, a 201, a 204) would leave a bare "Response: " in the log, so
    // its status line and, for a redirect, where it points come before the body. Both are the server's bytes, taken
    // as UTF-8 as the rest of the log is.
    const std::string statusLine = decodeCharset(statusText(fLastExchange, result.status), "UTF-8");
    if (result.status < 300 || fLastExchange.location.empty()) {
        fLastExchange.failure = ExchangeFailure::HttpStatus;
        fLastExchange.failureMessage = "HTTP status " + statusCodeAndPhrase(fLastExchange) + ", not 200";
        fLog.write({"Response: ", statusLine, "\r\n", response.body});
    } else {
        const std::string location = decodeCharset(fLastExchange.location, "UTF-8");
        fLastExchange.failure = ExchangeFailure::Redirect;
        fLastExchange.failureMessage = "redirect " + statusCodeAndPhrase(fLastExchange) + " to " + inQuotes(location);
        fLog.write({"Response: ", statusLine, "\r\nLocation: ", location, "\r\n", response.body});
    }
}

} // namespace tovra
