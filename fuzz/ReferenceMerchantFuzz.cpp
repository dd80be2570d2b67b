// The reference merchant's request handling, in process: any form body at /prepare or /complete gets exactly one
// HTTP 200 answer that is a JSON object with the echoed ids, one of the documented codes and its note, and the
// merchant's own id after a success. With the body re-signed the way the payment system signs, the signature is
// never the complaint. Raw requests (any bytes at all) get at most one answer, and a JSON one when they get one.
#include "sandbox/ReferenceMerchant.h"

#include "client/uJSONRequester.h"
#include "fuzz/FuzzSupport.h"
#include "sandbox/ServerThread.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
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

InProcessServer& server() {
    static const std::unique_ptr<ReferenceMerchant> merchant = [] {
        auto made = std::make_unique<ReferenceMerchant>(settings());
        made->start();
        return made;
    }();
    static InProcessServer& http = ServerThread::latest()->inProcess();
    return http;
}

// The body with every sign_string pair replaced by the one the payment system would send for its fields.
std::string resigned(const std::string& body) {
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    const auto value = [&](const char* name) {
        const auto found = params.find(name);
        return found == params.end() ? std::string() : found->second;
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
        httplib::Params one;
        httplib::detail::parse_query_text(pair, one);
        if (one.count("sign_string") == 0) {
            out += pair + "&";
        }
        start = end + 1;
    }
    return out + "sign_string=" + sign;
}

struct Answer {
    int status = 0;
    std::string contentType;
    std::string body;
};

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// The one HTTP answer in bytes; anything after its body would be a second answer on the same connection.
Answer readAnswer(const std::string& written, const std::string& request) {
    // A request that expects "100 Continue" gets that interim answer first.
    constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string bytes = written.rfind(interim, 0) == 0 ? written.substr(interim.size()) : written;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    if (bytes.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos || bytes.size() < 12) {
        broken("the answer is no HTTP answer: " + bytes, request);
    }
    Answer answer;
    answer.status = std::atoi(bytes.c_str() + 9);
    std::optional<std::size_t> length;
    for (std::size_t line = bytes.find("\r\n") + 2; line < headEnd;) {
        const std::size_t end = bytes.find("\r\n", line);
        const std::string header = bytes.substr(line, end - line);
        const std::size_t colon = header.find(':');
        const std::string name = lowerAscii(header.substr(0, colon));
        const std::string value =
            colon == std::string::npos ? "" : header.substr(header.find_first_not_of(' ', colon + 1));
        if (name == "content-type") {
            answer.contentType = value;
        } else if (name == "content-length") {
            length = static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
        }
        line = end + 2;
    }
    const std::size_t bodyStart = headEnd + 4;
    if (!length || bytes.size() - bodyStart != *length) {
        broken("the answer's length does not match its body, or a second answer follows: " + bytes, request);
    }
    answer.body = bytes.substr(bodyStart);
    return answer;
}

// The merchant's JSON answer: the echoed ids, a documented code and its note.
nlohmann::json checkJson(const Answer& answer, const std::string& request) {
    if (answer.contentType != "application/json; charset=utf-8") {
        broken("answered with Content-Type " + answer.contentType, request);
    }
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

void checkFormAnswer(const Answer& answer, bool complete, bool signedRight, const std::string& body,
                     const std::string& request) {
    if (answer.status != 200) {
        broken("answered with status " + std::to_string(answer.status), request);
    }
    const nlohmann::json json = checkJson(answer, request);
    httplib::Params params;
    httplib::detail::parse_query_text(body, params);
    const auto sent = params.find("tovra_trans_id");
    const std::string echoed = sent == params.end() ? std::string() : sent->second;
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    server();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto choice = input.ConsumeIntegral<std::uint8_t>();
    const bool complete = (choice & 1) != 0;
    const bool signRight = (choice & 2) != 0;
    const bool raw = (choice & 4) != 0;
    std::string body = input.ConsumeRemainingBytesAsString();

    if (raw) {
        const std::string written = server().exchange(body);
        if (!written.empty()) {
            checkJson(readAnswer(written, body), body);
        }
        return 0;
    }
    if (signRight) {
        body = resigned(body);
    }
    const std::string request = std::string("POST ") + (complete ? "/complete" : "/prepare") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:8089\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    checkFormAnswer(readAnswer(server().exchange(request), request), complete, signRight, body, request);
    return 0;
}
