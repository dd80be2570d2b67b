// The requester, under the names (uJSONRequester, TTovraRequester, GetRequest, UrlComplite) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#pragma once

#include "client/ApiRecords.h"
#include "client/CatalogueLoad.h"
#include "client/HttpExchange.h"
#include "client/LocalTime.h"
#include "client/ProbeRecords.h"
#include "client/RequestLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {

// The eleven fields of a payment call, "name=value" in wire order, as GetRequest sends them.
std::vector<std::string> paymentFields(const TTovraAPIParams& params);

// Reads the six fields of a payment call's answer from answer.json as GetRequest does. When the body is no JSON
// object, returns why ("The answer ..."); the fields read before the problem keep their values.
std::optional<std::string> readAnswerFields(TTovraJsonAnswer& answer);

// The address of the payment system's scenario catalogue, built in at compile time.
std::string catalogueAddress();

// Everything the requester takes from outside. The defaults are what the program runs with.
struct RequesterSettings {
    std::string catalogueUrl = catalogueAddress();
    // A PEM file of trusted root certificates; empty for the system's trusted roots.
    std::string caBundle;
    // Time to establish a connection (name resolution included), and for the whole exchange.
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds exchangeTimeout{60'000};
    // An answer body longer than this ends the exchange as a failure.
    std::size_t maxBodyBytes = 16u * 1024u * 1024u;
    // Where the daily request logs go; empty for the current working directory.
    std::filesystem::path logDirectory;
    Clock clock = systemClock();
    // Called every few milliseconds while an exchange waits for the network, on the calling thread, so that a
    // desktop front end can keep painting. May be empty.
    std::function<void()> onWait;
    // Asked as often while an exchange waits: true abandons the exchange (an interrupted run). May be empty.
    std::function<bool()> cancelled;
    // Told of each entry that the request log could not write. May be empty.
    RequestLogFailureHandler onLogFailure;
    // Called after each exchange (catalogue download, payment call, report, each of a probe's calls) with the
    // exchange as it went over the wire, on the calling thread, before the call that made it returns. May be empty.
    std::function<void(const HttpExchange&)> onExchange;
    // Whether an exchange's record holds the request's headers as they went out and when its last byte did
    // (HttpExchange::requestHeaders, ExchangeTimings::requestSent), which only the HTTP archive reads: a front end
    // that writes none may leave them out, which spares the library a text for each step of every exchange.
    bool recordRequestHeaders = true;
};

class HttpClient;
struct HttpResult;

// The program's only way to the network: performs every exchange, keeps the daily request log, builds and reads
// the payment calls, downloads the catalogue and submits the report. One instance lives as long as the window.
// Not thread-safe: one exchange at a time, on one thread.
class TTovraRequester {
public:
    explicit TTovraRequester(RequesterSettings settings = {});
    ~TTovraRequester();
    TTovraRequester(const TTovraRequester&) = delete;
    TTovraRequester& operator=(const TTovraRequester&) = delete;

    const std::string& UrlPrepare() const { return fUrlPrepare; }
    void SetUrlPrepare(std::string url) { fUrlPrepare = std::move(url); }
    const std::string& UrlComplite() const { return fUrlComplite; }
    void SetUrlComplite(std::string url) { fUrlComplite = std::move(url); }
    // The message of the last failure caught by any operation, for diagnosis.
    const std::string& LastMessage() const { return fLastMessage; }
    // The last exchange any call made, as it went over the wire; empty before the first. A payment call refused
    // before sending (an action that is no integer) makes none and leaves the one before.
    const HttpExchange& LastExchange() const { return fLastExchange; }

    // Posts one Prepare (action "0") or Complete (action "1") call and reads the merchant's JSON answer. A failed
    // exchange gives an answer with every field empty. Throws std::invalid_argument with the message
    // "'<action>' is not a valid integer value" before anything is sent or logged when action is no integer.
    TTovraJsonAnswer GetRequest(TTovraAPIParams params);

    // MD5 of a text as 32 lower-case hex digits; every UTF-16 code unit above U+007F is hashed as "?".
    static std::string md5(std::string_view text);

    // Downloads the catalogue into list (whose items are emptied first). A failed download or a body that is not
    // well-formed XML leaves items empty, is recorded in the request log and is told in the outcome. Throws
    // CatalogueError for a well-formed document whose scenarios are malformed, with items empty too.
    CatalogueLoad LoadScenario(TTovraScenarioList& list);

    // Posts the report to url_reg; never throws. A failed exchange gives an answer with every field empty.
    TTovraJsonRegisterAnswer RegisterMerchant(TTovraAPIRegisterMerchant MerchantParam);

    // `count` copies of one call on connections of their own, released together so that their last bytes reach
    // the merchant within about a millisecond of each other (HttpClient::postTogether), each given at most
    // `deadline`, connecting included. Every request and answer goes to the request log as ExecuteRequest writes
    // them: the requests before anything is sent, the answers in request order once all are in. Never throws for
    // a failure of an exchange; throws std::invalid_argument for a deadline of zero.
    std::vector<ProbeExchange> PostTogether(const ProbeCall& call, std::size_t count,
                                            std::chrono::milliseconds deadline);
    // One call given at most `deadline`: past it the bench gives up on the answer and closes the connection.
    ProbeExchange PostProbe(const ProbeCall& call, std::chrono::milliseconds deadline);

    // Every exchange's time so far, in the order they ended: payment calls, probes, downloads and reports.
    const std::vector<AnswerTime>& AnswerTimes() const { return fAnswerTimes; }
    // The time limit of one exchange that every call but a probe's runs under.
    std::chrono::milliseconds ExchangeTimeLimit() const { return fSettings.exchangeTimeout; }

private:
    friend class RequesterProbe; // lets the tests drive single exchanges

    void WriteLog(std::string_view text) { fLog.write(text); }
    // The request's entry of the request log, as ExecuteRequest writes it.
    void LogRequest(const TRequestOptions& options, const std::string& address);
    // Never throws for a failure of the exchange: every outcome lands in response and in the request log.
    void ExecuteRequest(const TRequestOptions& options, TTovraJsonResponse& response);
    // Fills the response from what the HTTP client brought back and logs the answer or the failure. Takes the
    // result over, so that a body that is valid UTF-8 already becomes the response's without a copy.
    void ReadAnswer(HttpResult result, TTovraJsonResponse& response);
    // Tells the settings' onExchange of the last exchange, once its call has judged it.
    void ExchangeDone() const;
    // When an exchange starts, by the settings' clock.
    std::chrono::system_clock::time_point ExchangeStart() const noexcept;
    // Marks the last exchange's 200 answer as no JSON object, with the body's first characters.
    void NotJson(const std::string& body);
    // The form post both the payment call and the report make: fields as "name=value" lines, the address chosen
    // by action (and url for action 5).
    TTovraJsonResponse PostForm(const std::vector<std::string>& fields, std::uint8_t action, std::string url = {});

    RequesterSettings fSettings;
    RequestLog fLog;
    std::unique_ptr<HttpClient> fIdHTTP;
    std::string fUrlPrepare;
    std::string fUrlComplite;
    std::string fLastMessage;
    std::vector<AnswerTime> fAnswerTimes;
    HttpExchange fLastExchange;
};

} // namespace tovra
