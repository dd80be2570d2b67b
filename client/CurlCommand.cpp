#include "client/CurlCommand.h"

#include "client/detail/HttpClient.h"

#include <string_view>

namespace tovra {
namespace {

bool plainWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-_./:=@%+,").find(c) != std::string_view::npos;
}

} // namespace

std::string shellQuoted(std::string_view word) {
    bool plain = !word.empty();
    for (const char c : word) {
        plain = plain && plainWordCharacter(c);
    }
    if (plain) {
        return std::string(word);
    }
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string curlCommand(const HttpExchange& exchange) {
    if (exchange.url.empty() || exchange.requestBody.find('\0') != std::string::npos) {
        return {};
    }
    const bool post = exchange.method == "POST";
    // -q must come first: it keeps curl from reading a configuration file that could change the request.
    // --globoff: brackets and braces in the address are its own, not a pattern of addresses.
    std::string command = "curl -q --noproxy '*' --globoff";
    command += exchange.httpVersion == "HTTP/1.0" ? " --http1.0" : " --http1.1";
    std::string_view userAgent = exchange.requestHeader("User-Agent");
    if (userAgent.empty()) {
        userAgent = exchange.userAgent;
    }
    if (!userAgent.empty()) {
        command += " --user-agent " + shellQuoted(userAgent);
    }
    if (post) {
        // --data-raw sends the bytes as they are (a leading "@" names no file). curl sends such a body as a form by
        // itself, as the bench's client does; any other type replaces it, and an empty header takes it away.
        // The header as it went out where the record holds the request's headers, else the type the client gave.
        std::string_view type =
            exchange.requestHeaders.empty() ? exchange.contentType : exchange.requestHeader("Content-Type");
        if (type != kFormType) {
            command +=
                " --header " + shellQuoted("Content-Type:" + (type.empty() ? std::string() : " " + std::string(type)));
        }
        command +=
            " --data-raw " + (exchange.requestBody.empty() ? std::string("''") : shellQuoted(exchange.requestBody));
    }
    command += " --url " + shellQuoted(exchange.url);
    return command;
}

std::string curlCommand(const ProbeCall& call) {
    HttpExchange exchange;
    exchange.method = "POST";
    exchange.url = call.url;
    exchange.httpVersion = "HTTP/1.0";
    exchange.userAgent = kUserAgent;
    exchange.contentType = call.contentType;
    exchange.requestBody = call.body;
    return curlCommand(exchange);
}

} // namespace tovra
