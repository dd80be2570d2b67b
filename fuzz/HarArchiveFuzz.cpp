// The HTTP archive of an exchange whose every text (address, headers, bodies, status line, purpose) is any bytes:
// always a JSON document that a strict parser reads, with the parts an archive must have, the bodies there byte
// for byte (as text or as Base64) and the phases adding up to the entry's time.
#include "report/HarArchive.h"

#include "fuzz/FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using tovra::fuzz::broken;

std::vector<std::string> fields(std::string_view input, std::size_t count) {
    std::vector<std::string> result;
    while (result.size() < count) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        result.emplace_back(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return result;
}

std::string fromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') {
            break;
        }
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            broken("Base64 content holds a character outside its alphabet", text);
        }
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFFu);
        }
    }
    return bytes;
}

void require(const json& object, std::initializer_list<const char*> members, std::string_view where) {
    for (const char* member : members) {
        if (!object.is_object() || !object.contains(member)) {
            broken(std::string(where) + " has no " + member);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) {
        return 0;
    }
    // The first eight bytes: the status and the phases' ends in steps of 0.1 ms.
    std::array<std::chrono::microseconds, 6> ends{};
    for (std::size_t i = 0; i < ends.size(); ++i) {
        ends[i] = std::chrono::microseconds(100 * data[i + 2]);
    }
    const std::vector<std::string> f = fields(tovra::fuzz::asText(data + 8, size - 8), 10);

    tovra::HttpExchange exchange;
    exchange.method = f[0];
    exchange.url = f[1];
    exchange.httpVersion = "HTTP/1.0";
    exchange.requestHeaders = {{f[2], f[3]}, {"Content-Type", "application/x-www-form-urlencoded"}};
    exchange.requestBody = f[4];
    exchange.requestSent = data[1] & 1;
    exchange.statusLine = f[5];
    exchange.status = data[0] & 1 ? 0 : 100 + data[0];
    exchange.responseHeaders = {{f[6], f[7]}, {"Set-Cookie", f[7]}};
    exchange.responseBody = f[8];
    exchange.failureMessage = f[9];
    exchange.timings.nameResolved = ends[0];
    exchange.timings.connected = ends[1];
    exchange.timings.tlsDone = ends[2];
    exchange.timings.requestStarted = ends[3];
    exchange.timings.firstByte = ends[4];
    exchange.timings.total = ends[5];

    std::ostringstream out;
    tovra::report::writeHar({{exchange, f[9]}}, {"tovra-run", "1"}, out);
    const std::string text = out.str();
    json har;
    try {
        har = json::parse(text);
    } catch (const json::exception& error) {
        broken(std::string("the archive is no JSON: ") + error.what(), text);
    }
    require(har, {"log"}, "the document");
    require(har["log"], {"version", "creator", "entries"}, "the log");
    const json& entries = har["log"]["entries"];
    if (!entries.is_array() || entries.size() != (exchange.url.empty() ? 0u : 1u)) {
        broken("the archive has not one entry per exchange with an address", text);
    }
    if (entries.empty()) {
        return 0;
    }
    const json& entry = entries[0];
    require(entry, {"startedDateTime", "time", "request", "response", "cache", "timings"}, "the entry");
    require(entry["request"],
            {"method", "url", "httpVersion", "cookies", "headers", "queryString", "headersSize", "bodySize"},
            "the request");
    require(entry["response"],
            {"status", "statusText", "httpVersion", "cookies", "headers", "content", "redirectURL", "headersSize",
             "bodySize"},
            "the response");
    require(entry["response"]["content"], {"size", "mimeType"}, "the content");
    require(entry["timings"], {"send", "wait", "receive"}, "the timings");

    double sum = 0;
    for (const char* phase : {"blocked", "dns", "connect", "send", "wait", "receive"}) {
        const double value = entry["timings"].value(phase, -1.0);
        if (value < 0 && (std::string_view(phase) == "send" || std::string_view(phase) == "wait" ||
                          std::string_view(phase) == "receive")) {
            broken(std::string("the timing ") + phase + " is negative", text);
        }
        sum += value > 0 ? value : 0;
    }
    if (std::abs(sum - entry["time"].get<double>()) > 1e-6) {
        broken("the phases do not add up to the entry's time", text);
    }

    const json& content = entry["response"]["content"];
    const std::string body = content.value("text", "");
    const std::string received = content.value("encoding", "") == "base64" ? fromBase64(body) : body;
    if (received != exchange.responseBody) {
        broken("the answer's body is not in the archive byte for byte", exchange.responseBody);
    }
    if (content["size"].get<std::size_t>() != exchange.responseBody.size()) {
        broken("the content's size is not the body's", exchange.responseBody);
    }
    const json& request = entry["request"];
    if (request.contains("postData") != (exchange.method == "POST" || !exchange.requestBody.empty())) {
        broken("the archive has post data for no body, or none for a body", exchange.requestBody);
    }
    if (tovra::fuzz::isValidUtf8(exchange.requestBody) && request.contains("postData") &&
        request["postData"].value("text", "") != exchange.requestBody) {
        broken("the request's body is not in the archive as sent", exchange.requestBody);
    }
    if (tovra::fuzz::isValidUtf8(exchange.method) && entry["request"]["method"] != exchange.method) {
        broken("the method is not in the archive as sent", exchange.method);
    }
    return 0;
}
