#pragma once

#include "client/LocalTime.h"
#include "client/RequestLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// ---------------------------------------------------------------------------------------------------------------
// The records that cross the program. Plain values: every text is UTF-8, an empty text means "no value".
// ---------------------------------------------------------------------------------------------------------------

// One Prepare or Complete call, as the payment system sends it. Every field but secret_key goes on the wire.
struct TTovraAPIParams {
    std::string tovra_trans_id;
    std::string service_id;
    std::string merchant_trans_id;
    std::string merchant_prepare_id;
    std::string amount;
    std::string action;
    std::string error;
    std::string error_note;
    std::string sign_time;
    std::string sign_string;
    std::string tovra_paydoc_id;
    std::string secret_key;
};

// The merchant's answer to one call; json holds the whole body as received.
struct TTovraJsonAnswer {
    std::string tovra_trans_id;
    std::string merchant_trans_id;
    std::string merchant_prepare_id;
    std::string merchant_confirm_id;
    std::string error;
    std::string error_note;
    std::string json;
};

// The report: the first five fields travel, already encrypted, as "param1" to "param5"; url_reg is the address.
struct TTovraAPIRegisterMerchant {
    std::string url_prepare;
    std::string url_complete;
    std::string service_id;
    std::string merchant_user_id;
    std::string sign;
    std::string url_reg;
};

// The answer to the report; register_status "0" means registered.
struct TTovraJsonRegisterAnswer {
    std::string register_status;
    std::string register_message;
    std::string json;
};

// One test scenario of the catalogue: "req_" values are sent, "rep_" values expected back.
struct TTovrAPIScenario {
    std::int32_t scenario_id = 0;
    std::string scenario_name;
    std::string scenario_desc;
    std::string req_tovra_trans_id;
    std::string req_amount;
    std::string req_merchant_trans_id;
    std::string req_merchant_prepare_id;
    std::string req_action;
    std::string req_error;
    std::string req_error_note;
    std::string req_tovra_paydoc_id;
    std::string req_secret_key;
    std::string rep_tovra_trans_id;
    std::string rep_merchant_trans_id;
    std::string rep_merchant_prepare_id;
    std::string rep_merchant_confirm_id;
    std::string rep_error;
    std::string rep_error_note;
    std::uint8_t scenario_result = 0; // 0 not passed, 1 passed
    std::int32_t sc_goto = 0;         // scenario_id of the successor, 0 for none
};

// The scenario catalogue, scenarios in document order.
struct TTovraScenarioList {
    std::string version;
    std::string sign;
    std::string url_reg;
    std::vector<TTovrAPIScenario> items;
};

// The outcome of one HTTP exchange.
struct TTovraJsonResponse {
    std::int32_t status = 0; // 0 when no HTTP answer came
    bool success = false;    // true exactly when the exchange completed with status 200
    std::string error_msg;
    std::string body;
};

// The description of one HTTP request.
struct TRequestOptions {
    // "GET" or "POST". Any other type, "DELETE" included, is refused: nothing is sent, only the failure is logged.
    std::string RORequestType;
    std::string ROParams; // POST: the raw body when not empty; GET: only logged after the address
    // POST with empty ROParams: the form fields, each "name=value", in sending order. Not owned: the builder of
    // the request keeps the list alive for the whole exchange.
    const std::vector<std::string>* ROPostParams = nullptr;
    std::uint8_t ROAction = 0; // 0 UrlPrepare, 1 UrlComplite, 5 ROUrl, anything else no address
    std::uint8_t ROVer = 0;
    std::string ROUrl;
};

// ---------------------------------------------------------------------------------------------------------------
// The requester
// ---------------------------------------------------------------------------------------------------------------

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

    // Posts one Prepare (action "0") or Complete (action "1") call and reads the merchant's JSON answer. A failed
    // exchange gives an answer with every field empty. Throws std::invalid_argument with the message
    // "'<action>' is not a valid integer value" before anything is sent or logged when action is no integer.
    TTovraJsonAnswer GetRequest(TTovraAPIParams params);

    // MD5 of a text as 32 lower-case hex digits; every UTF-16 code unit above U+007F is hashed as "?".
    static std::string md5(std::string_view text);

    // Downloads the catalogue into list (whose items are emptied first). A failed download or a body that is not
    // well-formed XML leaves items empty and is recorded in the request log. Throws CatalogueError for a
    // well-formed document whose scenarios are malformed, with items empty too.
    void LoadScenario(TTovraScenarioList& list);

    // Posts the report to url_reg; never throws. A failed exchange gives an answer with every field empty.
    TTovraJsonRegisterAnswer RegisterMerchant(TTovraAPIRegisterMerchant MerchantParam);

private:
    friend class RequesterProbe; // lets the tests drive single exchanges

    void WriteLog(std::string_view text) { fLog.write(text); }
    // Never throws for a failure of the exchange: every outcome lands in response and in the request log.
    void ExecuteRequest(const TRequestOptions& options, TTovraJsonResponse& response);
    // Fills the response from what the HTTP client brought back and logs the answer or the failure. Takes the
    // result over, so that a body that is valid UTF-8 already becomes the response's without a copy.
    void ReadAnswer(HttpResult result, TTovraJsonResponse& response);
    // The form post both the payment call and the report make: fields as "name=value" lines, the address chosen
    // by action (and url for action 5).
    TTovraJsonResponse PostForm(const std::vector<std::string>& fields, std::uint8_t action, std::string url = {});

    RequesterSettings fSettings;
    RequestLog fLog;
    std::unique_ptr<HttpClient> fIdHTTP;
    std::string fUrlPrepare;
    std::string fUrlComplite;
    std::string fLastMessage;
};

} // namespace tovra
