// The SHOP API's records, under the names (TTovraAPIParams, TTovrAPIScenario, ...) that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovra {

// The records of the Shop API that cross the program: the payment calls and their answers, the report and its
// answer, the scenario catalogue, and one HTTP exchange. Plain values: every text is UTF-8, an empty text means "no
// value". They live apart from the requester that fills them, so that a folder that only reads or writes a record
// does not depend on the network code.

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
    std::string ROUrl;
};

} // namespace tovra
