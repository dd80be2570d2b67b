// The reference merchant's request handling, without a socket: any form body at /prepare or /complete gets exactly
// one answer, status 200 and a JSON object with the echoed ids, one of the documented codes and its note, and the
// merchant's own id after a success. With the body re-signed the way the payment system signs, the signature is
// never the complaint. Any method, target, headers and body at all get one JSON answer with a documented code, and
// only a POST to an endpoint with a body within the limit is refused with anything but 404 or 413.
#include "sandbox/ReferenceMerchant.h"

#include "client/uJSONRequester.h"
#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <new>
#include <utility>
#include <vector>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using tovra::fuzz::broken;
using namespace tovra::sandbox;

constexpr const char* kSecretKey = "sandbox-secret-key";

ReferenceMerchantSettings settings() {
    ReferenceMerchantSettings s;
    s.serviceId = "20117";
    s.secretKey = kSecretKey;
    s.orderIdBase = "ORDER";
    s.orders = {{"-1", "15000"}, {"-2", "27500.50"}, {"-3", "9900"}, {"-4", "12000"}};
    return s;
}

// Never started: answer() needs no listening server, and the state kept between calls (payment attempts, issued
// ids) is what later inputs meet.
ReferenceMerchant& merchant() {
    static ReferenceMerchant made(settings());
    return made;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// The merchant's one answer; throwing anything but what allocation throws would leave the caller without one.
MerchantAnswer answerOnce(std::string_view method, std::string_view target, const Headers& headers,
                          std::string_view body, const std::string& request) {
    try {
        return merchant().answer(method, target, headers, body);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        broken(std::string("no answer, but the exception: ") + e.what(), request);
    } catch (...) {
        broken("no answer, but an exception that is no std::exception", request);
    }
}

// A form's text decoded by the form rules, written apart from the merchant's own reader: "+" is a space, "%HH" the
// byte HH (either case), any other "%" stays as it is.
std::string formDecoded(std::string_view text) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            bytes += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The body's pairs, split at "&" and at each pair's first "=".
std::vector<std::pair<std::string, std::string>> formPairs(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t start = 0; start <= body.size();) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        pairs.emplace_back(formDecoded(pair.substr(0, equals)),
                           equals == std::string_view::npos ? std::string() : formDecoded(pair.substr(equals + 1)));
        start = end + 1;
    }
    return pairs;
}

// The body with every sign_string pair replaced by the one the payment system would send for its fields (the
// first of each name; a field given twice is refused before its signature is looked at).
std::string resigned(const std::string& body) {
    const auto pairs = formPairs(body);
    const auto value = [&](const char* name) {
        for (const auto& [field, text] : pairs) {
            if (field == name) {
                return text;
            }
        }
        return std::string();
    };
    const std::string sign = tovra::TTovraRequester::md5(value("tovra_trans_id") + value("service_id") + kSecretKey +
                                                         value("merchant_trans_id") + value("merchant_prepare_id") +
                                                         value("amount") + value("action") + value("sign_time"));
    std::string out;
    for (std::size_t start = 0; start <= body.size();) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = body.size();
        }
        const std::string pair = body.substr(start, end - start);
        if (formDecoded(std::string_view(pair).substr(0, pair.find('='))) != "sign_string") {
            out += pair + "&";
        }
        start = end + 1;
    }
    return out + "sign_string=" + sign;
}

// The merchant's JSON answer: the echoed ids, a documented code and its note.
nlohmann::json checkJson(const MerchantAnswer& answer, const std::string& request) {
    const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    if (!json.is_object() || !json.contains("tovra_trans_id") || !json["tovra_trans_id"].is_string() ||
        !json.contains("merchant_trans_id") || !json["merchant_trans_id"].is_string() || !json.contains("error") ||
        !json["error"].is_number_integer() || !json.contains("error_note") || !json["error_note"].is_string()) {
        broken("the answer is no JSON object with the merchant's fields: " + answer.body, request);
    }
    const std::string note = merchantErrorNote(json["error"].get<int>());
    if (note.empty() || json["error_note"].get<std::string>().rfind(note, 0) != 0) {
        broken("the code and its note do not match: " + answer.body, request);
    }
    return json;
}

void checkFormAnswer(const MerchantAnswer& answer, bool complete, bool signedRight, const std::string& body,
                     const std::string& request) {
    if (answer.status != 200) {
        broken("answered with status " + std::to_string(answer.status), request);
    }
    const nlohmann::json json = checkJson(answer, request);
    std::string echoed;
    for (const auto& [field, text] : formPairs(body)) {
        if (field == "tovra_trans_id") {
            echoed = text;
            break;
        }
    }
    if (tovra::fuzz::isValidUtf8(echoed) && json["tovra_trans_id"] != echoed) {
        broken("tovra_trans_id is not echoed: " + answer.body, request);
    }
    const int error = json["error"].get<int>();
    const char* ownId = complete ? "merchant_confirm_id" : "merchant_prepare_id";
    if (error == MerchantError::Success &&
        (!json.contains(ownId) || !json[ownId].is_number_integer() || json[ownId].get<std::int64_t>() <= 0)) {
        broken(std::string("a success without its ") + ownId + ": " + answer.body, request);
    }
    if (signedRight && error == MerchantError::BadSignature) {
        broken("a call signed right was refused for its signature: " + answer.body, request);
    }
}

// A request of any shape, told apart by its parts so that a finding shows them.
std::string describe(std::string_view method, std::string_view target, const Headers& headers, std::string_view body) {
    std::string text = std::string(method) + " " + std::string(target) + "\n";
    for (const auto& [name, value] : headers) {
        text += name + ": " + value + "\n";
    }
    return text + "\n" + std::string(body);
}

void checkAnyRequest(FuzzedDataProvider& input) {
    const std::string method = input.ConsumeRandomLengthString(16);
    const std::string target = input.ConsumeRandomLengthString(512);
    Headers headers(input.ConsumeIntegralInRange<std::size_t>(0, 4));
    for (auto& [name, value] : headers) {
        name = input.ConsumeRandomLengthString(64);
        value = input.ConsumeRandomLengthString(256);
    }
    const std::string body = input.ConsumeRemainingBytesAsString();
    const std::string request = describe(method, target, headers, body);
    const MerchantAnswer answer = answerOnce(method, target, headers, body, request);
    checkJson(answer, request);
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    const bool endpoint = method == "POST" && (path == "/prepare" || path == "/complete");
    // 413 is an endpoint's refusal of a body over its limit; everything else is no endpoint at all.
    const bool expected = endpoint ? answer.status == 200 || answer.status == 413 : answer.status == 404;
    if (!expected) {
        broken("answered with status " + std::to_string(answer.status), request);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    merchant();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto choice = input.ConsumeIntegral<std::uint8_t>();
    const bool complete = (choice & 1) != 0;
    const bool signRight = (choice & 2) != 0;
    if ((choice & 4) != 0) {
        checkAnyRequest(input);
        return 0;
    }
    std::string body = input.ConsumeRemainingBytesAsString();
    if (signRight) {
        body = resigned(body);
    }
    const std::string target = complete ? "/complete" : "/prepare";
    const Headers headers = {{"Host", "127.0.0.1:8089"}, {"Content-Type", "application/x-www-form-urlencoded"}};
    const std::string request = describe("POST", target, headers, body);
    checkFormAnswer(answerOnce("POST", target, headers, body, request), complete, signRight, body, request);
    return 0;
}
