#include "sandbox/ReferenceMerchant.h"

#include "client/Charset.h"
#include "client/FormText.h"
#include "client/IntegerText.h"
#include "client/uJSONRequester.h"
#include "sandbox/ServerThread.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tovra::sandbox {

namespace {

// Far above any call of the protocol, so that a call with one overlong value still reaches the checks and is
// answered for what it is (a value over kMaxValueBytes) rather than for its size.
constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
// Far above any value of the protocol (ids, an amount, a digest, a note of the payment system's).
constexpr std::size_t kMaxValueBytes = 1024;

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

// An amount in minor units as a merchant's code may write it before signing: always two decimals ("15000.00").
std::string amountWithDecimals(std::int64_t minorUnits) {
    std::string fraction = std::to_string(minorUnits % 100);
    return std::to_string(minorUnits / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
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

// The call's fields: decoded, every copy of a field given twice among them, and as the form carried them, for a
// merchant that signs those.
struct Form {
    std::multimap<std::string, std::string> fields;
    std::map<std::string, std::string, std::less<>> raw; // the first value of each name, undecoded
};

void addFormText(std::string_view text, Form& form) {
    for (FormPair& pair : readForm(text)) {
        form.raw.emplace(pair.name, std::move(pair.rawValue));
        form.fields.emplace(std::move(pair.name), std::move(pair.value));
    }
}

// Those of the query, and those of the body when it is a form (as the payment system sends it).
Form formFields(std::string_view query, const httplib::Headers& headers, std::string_view body) {
    Form form;
    addFormText(query, form);
    const auto type = headers.find("Content-Type");
    if (type != headers.end() && type->second.starts_with("application/x-www-form-urlencoded")) {
        addFormText(body, form);
    }
    return form;
}

// What a handler that crashed on a missing field answers: the server's own error page, no JSON.
MerchantAnswer crashPage(std::string_view field) {
    return {500,
            "<html><body><h1>500 Internal Server Error</h1><p>KeyError: '" + std::string(field) +
                "'</p></body></html>\n",
            "text/html; charset=utf-8"};
}

// Shown on a terminal: printable ASCII as it is, every other byte (and the backslash, so that nothing reads two
// ways) as \xHH, and at most limit bytes of it.
std::string printable(std::string_view text, std::size_t limit) {
    std::string shown;
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            shown += c;
        } else {
            std::array<char, 5> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", byte);
            shown += escaped.data();
        }
    }
    return text.size() > limit ? shown + "..." : shown;
}

constexpr std::array<MerchantFaultName, 17> kFaultNames = {{
    {"race", &MerchantFaults::raceOnComplete},
    {"slow-commit", &MerchantFaults::slowCommit},
    {"any-amount", &MerchantFaults::anyCompleteAmount},
    {"complete-after-cancel", &MerchantFaults::completeAfterCancel},
    {"crash-on-malformed", &MerchantFaults::crashOnMissingField},
    {"wrong-secret", &MerchantFaults::signWithOtherSecret},
    {"amount-decimal", &MerchantFaults::signAmountWithDecimals},
    {"form-encoded", &MerchantFaults::signFormEncoded},
    {"upper-hex", &MerchantFaults::signUpperHex},
    {"secret-newline", &MerchantFaults::signSecretWithNewline},
    {"no-sign-time", &MerchantFaults::signWithoutSignTime},
    {"no-signature-check", &MerchantFaults::skipSignatureCheck},
    {"any-order", &MerchantFaults::acceptUnknownOrders},
    {"no-amount-check", &MerchantFaults::skipAmountCheck},
    {"any-prepare-id", &MerchantFaults::acceptUnknownPrepareIds},
    {"repeat-complete", &MerchantFaults::allowRepeatedComplete},
    {"ignore-payment-error", &MerchantFaults::ignorePaymentSystemError},
}};

} // namespace

std::span<const MerchantFaultName> merchantFaultNames() {
    return kFaultNames;
}

bool switchMerchantFault(MerchantFaults& faults, std::string_view name) {
    for (const MerchantFaultName& fault : kFaultNames) {
        if (fault.name == name) {
            faults.*fault.flag = true;
            return true;
        }
    }
    return false;
}

std::vector<std::string_view> activeMerchantFaults(const MerchantFaults& faults) {
    std::vector<std::string_view> names;
    for (const MerchantFaultName& fault : kFaultNames) {
        if (faults.*fault.flag) {
            names.push_back(fault.name);
        }
    }
    return names;
}

std::string signatureRefusalLine(const SignatureRefusal& refusal) {
    constexpr std::size_t kShown = 64;
    return "merchant: refused the signature of a " + refusal.endpoint + " (tovra_trans_id \"" +
           printable(refusal.tovraTransId, kShown) + "\"): computed " + printable(refusal.expected, kShown) +
           ", received \"" + printable(refusal.received, kShown) + "\"";
}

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

    // Every call gets a JSON answer (but for the fault that crashes); the checks run in the order the table in
    // docs/sandbox.md gives.
    MerchantAnswer handle(Endpoint endpoint, const Form& form) {
        Answer answer;
        std::string_view missing;
        const auto call = readCall(form.fields, answer, missing);
        if (!call) {
            if (!missing.empty() && settings.faults.crashOnMissingField) {
                return crashPage(missing);
            }
            return {200, answer.json()};
        }
        if (!authorise(endpoint, *call, form, answer) || !checkValues(*call, answer)) {
            return {200, answer.json()};
        }
        std::unique_lock lock(mutex);
        if (!checkOrder(endpoint, *call, answer)) {
            return {200, answer.json()};
        }
        if (endpoint == Endpoint::Prepare) {
            prepare(*call, answer);
        } else {
            complete(*call, answer, lock);
        }
        lock.unlock();
        if (endpoint == Endpoint::Complete && answer.error == MerchantError::Success && settings.faults.slowCommit) {
            std::this_thread::sleep_for(settings.faults.slowCommitDelay);
        }
        return {200, answer.json()};
    }

    // A call whose fields are all there once and well-formed.
    struct Call {
        std::map<std::string_view, std::string> fields;
        std::int32_t paymentError = 0;
        std::int64_t amount = 0;

        const std::string& operator[](std::string_view name) const { return fields.at(name); }
    };

    // missing names the first field the form lacks, when that is why there is no call.
    static std::optional<Call> readCall(const std::multimap<std::string, std::string>& form, Answer& answer,
                                        std::string_view& missing) {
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
                if (count == 0) {
                    missing = name;
                }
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

    // The digest this merchant expects. It is computed here from the wire fields on purpose rather than with the
    // bench's signing code: the merchant is an independent check of what the bench sends, and a fault in the
    // bench's rule must show as a refused call instead of agreeing with itself. value gives a field's decoded
    // value, raw its value as the form carried it.
    template <typename Value, typename Raw> std::string expectedDigest(const Value& value, const Raw& raw) const {
        const MerchantFaults& faults = settings.faults;
        const auto piece = [&](std::string_view name) { return faults.signFormEncoded ? raw(name) : value(name); };
        std::string secret = settings.secretKey;
        if (faults.signWithOtherSecret) {
            secret += "-previous";
        }
        if (faults.signSecretWithNewline) {
            secret += "\n";
        }
        std::string amount = piece("amount");
        if (faults.signAmountWithDecimals) {
            if (const auto minorUnits = parseAmount(value("amount"))) {
                amount = amountWithDecimals(*minorUnits);
            }
        }
        const std::string signedText = piece("tovra_trans_id") + piece("service_id") + secret +
                                       piece("merchant_trans_id") + piece("merchant_prepare_id") + amount +
                                       piece("action") + (faults.signWithoutSignTime ? "" : piece("sign_time"));
        std::string digest = TTovraRequester::md5(signedText);
        if (faults.signUpperHex) {
            for (char& c : digest) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return digest;
    }

    // The signature, the service and the endpoint's own action.
    bool authorise(Endpoint endpoint, const Call& call, const Form& form, Answer& answer) const {
        if (!settings.faults.skipSignatureCheck) {
            const std::string expected =
                expectedDigest([&call](std::string_view name) { return call[name]; },
                               [&form](std::string_view name) {
                                   const auto found = form.raw.find(name);
                                   return found == form.raw.end() ? std::string() : found->second;
                               });
            if (expected != call["sign_string"]) {
                answer.fail(MerchantError::BadSignature);
                if (settings.onSignatureRefused) {
                    const std::lock_guard lock(logMutex);
                    settings.onSignatureRefused({endpoint == Endpoint::Prepare ? "Prepare" : "Complete",
                                                 call["tovra_trans_id"], expected, call["sign_string"]});
                }
                return false;
            }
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

    // What the merchant would store or show: checked once the call is known to be the payment system's, so that
    // a signature over bytes that are no text is still refused as a signature.
    static bool checkValues(const Call& call, Answer& answer) {
        for (const auto name : kFields) {
            const std::string& value = call[name];
            if (value.size() > kMaxValueBytes) {
                answer.fail(MerchantError::BadRequest,
                            std::string(name) + " is longer than " + std::to_string(kMaxValueBytes) + " bytes");
                return false;
            }
            if (!isValidUtf8(value)) {
                answer.fail(MerchantError::BadRequest, std::string(name) + " is not UTF-8");
                return false;
            }
        }
        return true;
    }

    bool checkOrder(Endpoint endpoint, const Call& call, Answer& answer) const {
        const auto order = orderAmounts.find(call["merchant_trans_id"]);
        if (order == orderAmounts.end()) {
            if (settings.faults.acceptUnknownOrders) {
                return true;
            }
            answer.fail(MerchantError::UnknownOrder);
            return false;
        }
        const bool amountChecked =
            !settings.faults.skipAmountCheck && !(endpoint == Endpoint::Complete && settings.faults.anyCompleteAmount);
        if (call.amount != order->second && amountChecked) {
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

    // Called with lock held on mutex, and returns with it held. The check of the payment's state and the change
    // of it are one step under the lock, so that of Completes arriving together exactly one completes; only the
    // race fault lets go of the lock between the two.
    void complete(const Call& call, Answer& answer, std::unique_lock<std::mutex>& lock) {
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
        Attempt& payment = attempt->second; // map nodes stay where they are while the lock is let go
        const Attempt::State seen = payment.state;
        if (settings.faults.raceOnComplete) {
            lock.unlock();
            std::this_thread::sleep_for(settings.faults.raceWindow);
            lock.lock();
        }
        const bool cancelled = seen == Attempt::State::Cancelled && !settings.faults.completeAfterCancel;
        if (seen == Attempt::State::Completed && !settings.faults.allowRepeatedComplete) {
            answer.confirmId = payment.confirmId;
            answer.fail(MerchantError::AlreadyDone);
        } else if (cancelled) {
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
    mutable std::mutex logMutex;                      // one onSignatureRefused call at a time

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
            const MerchantAnswer answer =
                fImpl->handle(which, formFields(queryOf(request.target), request.headers, *body));
            response.status = answer.status;
            response.set_content(answer.body, answer.contentType.c_str());
        };
    };
    http.Post("/prepare", endpoint(Endpoint::Prepare));
    http.Post("/complete", endpoint(Endpoint::Complete));
    // Whatever else arrives still gets an answer the payment system's side can read. An answer already set (a
    // refused body's, or the crash fault's page) stays.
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
    const std::string_view path = target.substr(0, target.find('?'));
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
    return fImpl->handle(which, formFields(queryOf(target), headerMap, body));
}

std::string ReferenceMerchant::expectedSignature(std::string_view formBody) const {
    Form form;
    addFormText(formBody, form);
    const auto value = [&form](std::string_view name) {
        const auto found = form.fields.find(std::string(name));
        return found == form.fields.end() ? std::string() : found->second;
    };
    const auto raw = [&form](std::string_view name) {
        const auto found = form.raw.find(name);
        return found == form.raw.end() ? std::string() : found->second;
    };
    return fImpl->expectedDigest(value, raw);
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
