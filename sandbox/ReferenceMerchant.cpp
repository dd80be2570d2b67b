#include "sandbox/ReferenceMerchant.h"

#include "client/IntegerText.h"
#include "client/uJSONRequester.h"
#include "sandbox/ServerThread.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tovra::sandbox {

namespace {

constexpr std::size_t kMaxBodyBytes = 64 * 1024;

// The wire fields in the order the payment system sends them.
constexpr std::array<std::string_view, 11> kFields = {
    "tovra_trans_id", "service_id", "merchant_trans_id", "merchant_prepare_id", "amount",          "action",
    "error",          "error_note", "sign_time",         "sign_string",         "tovra_paydoc_id",
};

// Fields that may arrive empty: the prepare id of a Prepare (the merchant has issued none yet), and two that the
// payment system fills only sometimes.
bool mayBeEmpty(std::string_view field) {
    return field == "merchant_prepare_id" || field == "error_note" || field == "tovra_paydoc_id";
}

// Only ASCII digits count: the protocol's numbers never carry another script's digits, whatever the locale says.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends the decimal digits to value; false at a byte that is no digit. Callers bound the length, so that
// nothing overflows.
bool appendDigits(std::int64_t& value, std::string_view digits) {
    for (const char c : digits) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

// An amount in minor units (two decimals). Only plain decimals are taken: no sign, no exponent, no separators,
// at most two digits after the point, and few enough digits that nothing overflows.
std::optional<std::int64_t> parseAmount(std::string_view text) {
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (whole.empty() || whole.size() > 15 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty())) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    if (!appendDigits(value, whole) || !appendDigits(value, fraction)) {
        return std::nullopt;
    }
    for (std::size_t shift = fraction.size(); shift < 2; ++shift) {
        value *= 10; // "12.5" is 1250 minor units
    }
    return value;
}

// "yyyy-mm-dd hh:mm:ss", digits where the pattern has letters.
bool isSignTime(std::string_view text) {
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    if (text.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd' ? !isDigit(text[i]) : text[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

std::optional<std::int64_t> parseId(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty() || text.size() > 18 || !appendDigits(value, text)) {
        return std::nullopt;
    }
    return value;
}

enum class Endpoint { Prepare, Complete };

struct Attempt {
    std::string merchantTransId;
    std::string tovraTransId;
    enum class State { Prepared, Completed, Cancelled } state = State::Prepared;
    std::int64_t confirmId = 0;
};

// One answer under construction: the echoed ids always, the merchant's own ids when it has them.
struct Answer {
    std::string tovraTransId;
    std::string merchantTransId;
    std::optional<std::int64_t> prepareId;
    std::optional<std::int64_t> confirmId;
    int error = MerchantError::Success;
    std::string errorNote = merchantErrorNote(MerchantError::Success);

    void fail(int code, std::string_view detail = {}) {
        error = code;
        errorNote = merchantErrorNote(code);
        if (!detail.empty()) {
            errorNote += ": ";
            errorNote += detail;
        }
    }

    std::string json() const {
        nlohmann::ordered_json object;
        object["tovra_trans_id"] = tovraTransId;
        object["merchant_trans_id"] = merchantTransId;
        if (prepareId) {
            object["merchant_prepare_id"] = *prepareId;
        }
        if (confirmId) {
            object["merchant_confirm_id"] = *confirmId;
        }
        object["error"] = error;
        object["error_note"] = errorNote;
        // Echoed values come from the network and need not be UTF-8; an answer must still go out.
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
};

constexpr const char* kJsonType = "application/json; charset=utf-8";

std::string badRequestBody(std::string_view detail) {
    Answer answer;
    answer.fail(MerchantError::BadRequest, detail);
    return answer.json();
}

// The answer to a request that reaches neither endpoint's checks, by its HTTP status.
std::string errorBody(int status) {
    return badRequestBody(status == 404   ? "no such endpoint (POST /prepare or /complete)"
                          : status == 413 ? "body too large"
                          : status == 500 ? "the merchant failed to answer"
                                          : "HTTP status " + std::to_string(status));
}

// The call's fields: those of the query, and those of the body when it is a form (as the payment system sends it).
httplib::Params formFields(httplib::Params query, const httplib::Headers& headers, std::string_view body) {
    const auto type = headers.find("Content-Type");
    if (type != headers.end() && type->second.starts_with("application/x-www-form-urlencoded")) {
        httplib::detail::parse_query_text(std::string(body), query);
    }
    return query;
}

} // namespace

std::string merchantErrorNote(int code) {
    switch (code) {
    case MerchantError::Success:
        return "Success";
    case MerchantError::BadRequest:
        return "Bad request";
    case MerchantError::UnknownAction:
        return "Unknown action";
    case MerchantError::UnknownService:
        return "Unknown service";
    case MerchantError::BadSignature:
        return "Signature check failed";
    case MerchantError::UnknownOrder:
        return "Order not found";
    case MerchantError::WrongAmount:
        return "Wrong amount";
    case MerchantError::UnknownPrepare:
        return "Transaction not found";
    case MerchantError::AlreadyDone:
        return "Already completed";
    case MerchantError::Cancelled:
        return "Payment cancelled";
    default:
        return {};
    }
}

struct ReferenceMerchant::Impl {
    explicit Impl(ReferenceMerchantSettings s) : settings(std::move(s)) {
        for (const auto& order : settings.orders) {
            const auto amount = parseAmount(order.amount);
            if (!amount) {
                throw std::invalid_argument("The order " + settings.orderIdBase + order.suffix +
                                            " has no valid amount: '" + order.amount + "'");
            }
            orderAmounts[settings.orderIdBase + order.suffix] = *amount;
        }
    }

    // Every call gets a JSON answer; the checks run in the order the README's table gives.
    std::string handle(Endpoint endpoint, const httplib::Params& form) {
        Answer answer;
        const auto call = readCall(form, answer);
        if (!call || !authorise(endpoint, *call, answer)) {
            return answer.json();
        }
        const std::lock_guard lock(mutex);
        if (!checkOrder(*call, answer)) {
            return answer.json();
        }
        if (endpoint == Endpoint::Prepare) {
            prepare(*call, answer);
        } else {
            complete(*call, answer);
        }
        return answer.json();
    }

    // A call whose fields are all there once and well-formed.
    struct Call {
        std::map<std::string_view, std::string> fields;
        std::int32_t paymentError = 0;
        std::int64_t amount = 0;

        const std::string& operator[](std::string_view name) const { return fields.at(name); }
    };

    static std::optional<Call> readCall(const httplib::Params& form, Answer& answer) {
        const auto value = [&form](std::string_view name) {
            const auto field = form.find(std::string(name));
            return field == form.end() ? std::string() : field->second;
        };
        // Echo whatever ids came, so the caller can tell which call was refused.
        answer.tovraTransId = value("tovra_trans_id");
        answer.merchantTransId = value("merchant_trans_id");
        Call call;
        for (const auto name : kFields) {
            const auto count = form.count(std::string(name));
            if (count != 1) {
                answer.fail(MerchantError::BadRequest,
                            (count == 0 ? "missing field " : "field given more than once: ") + std::string(name));
                return std::nullopt;
            }
            call.fields[name] = value(name);
            if (call.fields[name].empty() && !mayBeEmpty(name)) {
                answer.fail(MerchantError::BadRequest, "empty field " + std::string(name));
                return std::nullopt;
            }
        }
        const auto action = parseInt32(call["action"]);
        const auto paymentError = parseInt32(call["error"]);
        const auto amount = parseAmount(call["amount"]);
        if (!action) {
            answer.fail(MerchantError::BadRequest, "action is not an integer");
        } else if (!paymentError) {
            answer.fail(MerchantError::BadRequest, "error is not an integer");
        } else if (!amount) {
            answer.fail(MerchantError::BadRequest, "amount is not a decimal with at most two decimals");
        } else if (!isSignTime(call["sign_time"])) {
            answer.fail(MerchantError::BadRequest, "sign_time is not yyyy-mm-dd hh:mm:ss");
        } else {
            call.paymentError = *paymentError;
            call.amount = *amount;
            return call;
        }
        return std::nullopt;
    }

    // The signature, the service and the endpoint's own action. The digest is computed here from the wire fields
    // on purpose rather than with the bench's signing code: the merchant is an independent check of what the bench
    // sends, and a fault in the bench's rule must show as a refused call instead of agreeing with itself.
    bool authorise(Endpoint endpoint, const Call& call, Answer& answer) const {
        const std::string signedText = call["tovra_trans_id"] + call["service_id"] + settings.secretKey +
                                       call["merchant_trans_id"] + call["merchant_prepare_id"] + call["amount"] +
                                       call["action"] + call["sign_time"];
        if (!settings.faults.skipSignatureCheck && TTovraRequester::md5(signedText) != call["sign_string"]) {
            answer.fail(MerchantError::BadSignature);
            return false;
        }
        if (call["service_id"] != settings.serviceId) {
            answer.fail(MerchantError::UnknownService);
            return false;
        }
        // The text must be the plain digit: "00" or "+1" are integers, but not the protocol's actions.
        const char* ownAction = endpoint == Endpoint::Prepare ? "0" : "1";
        if (call["action"] != ownAction) {
            answer.fail(MerchantError::UnknownAction, "'" + call["action"] + "'");
            return false;
        }
        return true;
    }

    bool checkOrder(const Call& call, Answer& answer) const {
        const auto order = orderAmounts.find(call["merchant_trans_id"]);
        if (order == orderAmounts.end()) {
            if (settings.faults.acceptUnknownOrders) {
                return true;
            }
            answer.fail(MerchantError::UnknownOrder);
            return false;
        }
        if (call.amount != order->second && !settings.faults.skipAmountCheck) {
            answer.fail(MerchantError::WrongAmount);
            return false;
        }
        return true;
    }

    // Every Prepare opens a new payment attempt, so that a catalogue can be run again and again.
    void prepare(const Call& call, Answer& answer) {
        const std::int64_t id = ++lastPrepareId;
        attempts[id] = Attempt{call["merchant_trans_id"], call["tovra_trans_id"]};
        answer.prepareId = id;
    }

    void complete(const Call& call, Answer& answer) {
        const auto prepareId = parseId(call["merchant_prepare_id"]);
        const auto attempt = prepareId ? attempts.find(*prepareId) : attempts.end();
        if (attempt == attempts.end() || attempt->second.merchantTransId != call["merchant_trans_id"] ||
            attempt->second.tovraTransId != call["tovra_trans_id"]) {
            if (settings.faults.acceptUnknownPrepareIds) {
                answer.confirmId = ++lastConfirmId;
            } else {
                answer.fail(MerchantError::UnknownPrepare);
            }
            return;
        }
        answer.prepareId = *prepareId;
        Attempt& payment = attempt->second;
        if (payment.state == Attempt::State::Completed && !settings.faults.allowRepeatedComplete) {
            answer.confirmId = payment.confirmId;
            answer.fail(MerchantError::AlreadyDone);
        } else if (payment.state == Attempt::State::Cancelled) {
            answer.fail(MerchantError::Cancelled);
        } else if (call.paymentError != 0 && !settings.faults.ignorePaymentSystemError) {
            payment.state = Attempt::State::Cancelled;
            answer.fail(MerchantError::Cancelled);
        } else {
            payment.state = Attempt::State::Completed;
            payment.confirmId = ++lastConfirmId;
            answer.confirmId = payment.confirmId;
        }
    }

    ReferenceMerchantSettings settings;
    std::map<std::string, std::int64_t> orderAmounts; // merchant_trans_id to amount in minor units

    std::mutex mutex; // guards what follows
    std::map<std::int64_t, Attempt> attempts;
    std::int64_t lastPrepareId = 0;
    std::int64_t lastConfirmId = 0;

    ServerThread server{makeSandboxHttpServer()};
};

ReferenceMerchant::ReferenceMerchant(ReferenceMerchantSettings settings)
    : fImpl(std::make_unique<Impl>(std::move(settings))) {
    auto& http = fImpl->server.http();
    http.set_payload_max_length(kMaxBodyBytes);
    // The body is read here rather than by httplib, which would take a chunked body of any size.
    const auto endpoint = [this](Endpoint which) {
        return [this, which](const httplib::Request& request, httplib::Response& response,
                             const httplib::ContentReader& reader) {
            bool tooLarge = false;
            const auto body = readBodyWithin(reader, response, kMaxBodyBytes, tooLarge);
            if (!body) {
                // The connection closes after the answer: the part of the body not read must not be taken as a
                // request.
                const int status = tooLarge ? 413 : 400;
                answerAndClose(response, status, errorBody(status), kJsonType);
                return;
            }
            response.set_content(fImpl->handle(which, formFields(request.params, request.headers, *body)), kJsonType);
        };
    };
    http.Post("/prepare", endpoint(Endpoint::Prepare));
    http.Post("/complete", endpoint(Endpoint::Complete));
    // Whatever else arrives still gets an answer the payment system's side can read. An answer already set (a
    // refused body's) stays.
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty() && !response.content_provider_) {
            response.set_content(errorBody(response.status), kJsonType);
        }
    });
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) { response.status = 500; });
}

MerchantAnswer ReferenceMerchant::answer(std::string_view method, std::string_view target,
                                         const std::vector<std::pair<std::string, std::string>>& headers,
                                         std::string_view body) {
    const auto query = target.find('?');
    const std::string_view path = target.substr(0, query);
    httplib::Params params;
    if (query != std::string_view::npos) {
        httplib::detail::parse_query_text(std::string(target.substr(query + 1)), params);
    }
    httplib::Headers headerMap;
    for (const auto& [name, value] : headers) {
        headerMap.emplace(name, value);
    }
    const bool known = method == "POST" && (path == "/prepare" || path == "/complete");
    if (!known) {
        return {404, errorBody(404)};
    }
    if (body.size() > kMaxBodyBytes) {
        return {413, errorBody(413)};
    }
    const Endpoint which = path == "/prepare" ? Endpoint::Prepare : Endpoint::Complete;
    return {200, fImpl->handle(which, formFields(params, headerMap, body))};
}

ReferenceMerchant::~ReferenceMerchant() {
    stop();
}

void ReferenceMerchant::start() {
    fImpl->server.start(fImpl->settings.port, "merchant");
}

void ReferenceMerchant::stop() {
    fImpl->server.stop();
}

int ReferenceMerchant::port() const {
    return fImpl->server.port();
}

std::string ReferenceMerchant::prepareUrl() const {
    return fImpl->server.url("/prepare");
}

std::string ReferenceMerchant::completeUrl() const {
    return fImpl->server.url("/complete");
}

} // namespace tovra::sandbox
