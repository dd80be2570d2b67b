#include "client/HttpExchange.h"

#include "client/Charset.h"

namespace tovra {
namespace {

std::string_view headerIn(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const HttpHeader& header : headers) {
        if (equalsIgnoringAsciiCase(header.name, name)) {
            return header.value;
        }
    }
    return {};
}

} // namespace

std::string_view HttpExchange::responseHeader(std::string_view name) const {
    return headerIn(responseHeaders, name);
}

std::string_view HttpExchange::requestHeader(std::string_view name) const {
    return headerIn(requestHeaders, name);
}

std::string_view failureName(ExchangeFailure failure) {
    switch (failure) {
    case ExchangeFailure::None:
        return "none";
    case ExchangeFailure::NotSent:
        return "not-sent";
    case ExchangeFailure::BadAddress:
        return "bad-address";
    case ExchangeFailure::NameNotResolved:
        return "name-not-resolved";
    case ExchangeFailure::Refused:
        return "refused";
    case ExchangeFailure::TimedOut:
        return "timed-out";
    case ExchangeFailure::Tls:
        return "tls";
    case ExchangeFailure::TooLarge:
        return "too-large";
    case ExchangeFailure::Broken:
        return "broken";
    case ExchangeFailure::Transport:
        return "transport";
    case ExchangeFailure::Redirect:
        return "redirect";
    case ExchangeFailure::HttpStatus:
        return "http-status";
    case ExchangeFailure::NotJson:
        return "not-json";
    }
    return "unknown";
}

bool noAnswer(ExchangeFailure failure) {
    switch (failure) {
    case ExchangeFailure::None:
    case ExchangeFailure::Redirect:
    case ExchangeFailure::HttpStatus:
    case ExchangeFailure::NotJson:
        return false;
    default:
        return true;
    }
}

StatusParts statusParts(std::string_view statusLine, std::int32_t status) {
    StatusParts parts;
    parts.code = status;
    // "HTTP/1.1 404 Not Found": the version, a blank, three digits, a blank and the phrase.
    const std::size_t blank = statusLine.find(' ');
    if (blank != std::string_view::npos) {
        std::string_view rest = statusLine.substr(blank + 1);
        const std::size_t next = rest.find(' ');
        if (next != std::string_view::npos) {
            parts.phrase = std::string(rest.substr(next + 1));
        }
    }
    return parts;
}

} // namespace tovra
