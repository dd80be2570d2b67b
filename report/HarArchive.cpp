#include "report/HarArchive.h"

#include "report/AtomicFile.h"

#include "client/Charset.h"
#include "client/FormText.h"
#include "crypto/Sha256.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <utility>
#include <ostream>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra::report {
namespace {

using std::chrono::microseconds;

// "2018-04-20T11:03:07.123Z": the time in UTC with milliseconds, as HAR dates are ISO 8601.
std::string isoTime(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    const int milliseconds = static_cast<int>(sinceEpoch.count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03dZ", milliseconds < 0 ? 0 : milliseconds);
    return text;
}

// JSON text for the archive, written straight into one string: an archive of a thousand exchanges is written
// while the run goes on, so its cost counts against every call.
class JsonText {
public:
    explicit JsonText(std::string& out) : fOut(out) {}

    // A string value: quotes, backslashes and control characters escaped; a byte that is no UTF-8 (headers are
    // outside bytes) as U+FFFD, so that the document is always valid JSON.
    JsonText& string(std::string_view text) {
        fOut += '"';
        // Most texts are ASCII, and the others mostly whole UTF-8: at the first byte above ASCII the rest is checked
        // at once (fast), and when it is whole only the escapes stop the copy from there on.
        bool utf8 = false;
        bool checked = false; // once only, so that a text of many bad bytes is not checked again at each
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = plainEnd(text, pos, utf8);
            fOut.append(text, pos, end - pos);
            pos = end;
            if (pos == text.size()) {
                break;
            }
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte >= 0x80 && !checked) {
                checked = true;
                utf8 = isValidUtf8(text.substr(pos));
                if (utf8) {
                    continue;
                }
            }
            if (byte >= 0x80) {
                const std::size_t start = pos;
                if (nextCodePoint(text, pos) == kInvalidUtf8) {
                    fOut += "\xEF\xBF\xBD";
                } else {
                    fOut.append(text, start, pos - start);
                }
                continue;
            }
            switch (byte) {
            case '"':
                fOut += "\\\"";
                break;
            case '\\':
                fOut += "\\\\";
                break;
            case '\n':
                fOut += "\\n";
                break;
            case '\r':
                fOut += "\\r";
                break;
            case '\t':
                fOut += "\\t";
                break;
            default: {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                fOut += escape;
            }
            }
            ++pos;
        }
        fOut += '"';
        return *this;
    }
    // "name": at the start of a member; the members of an object are separated by the caller's commas.
    JsonText& key(std::string_view name) {
        fOut += '"';
        fOut += name;
        fOut += "\":";
        return *this;
    }
    JsonText& number(long long value) {
        fOut += std::to_string(value);
        return *this;
    }
    // Milliseconds to the microsecond, as HAR times are; -1 as it is.
    JsonText& milliseconds(double value) {
        char text[32];
        const auto written = value < 0 ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0)
                                       : std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
        fOut.append(text, written.ptr);
        return *this;
    }
    JsonText& raw(std::string_view text) {
        fOut += text;
        return *this;
    }

private:
    // Where the run that needs no escape, from pos on, ends: of ASCII, or of any bytes but the controls when the
    // text is whole UTF-8. Sixteen bytes a step: an archive holds every answer's body.
    static std::size_t plainEnd(std::string_view text, std::size_t pos, bool utf8) {
        const std::size_t size = text.size();
#if defined(__SSE2__)
        for (; size - pos >= 16; pos += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
            // Below 0x20 unsigned: the byte is its own minimum with 0x1F; as signed, below 0x20 or from 0x80 on.
            const __m128i control = utf8 ? _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block)
                                         : _mm_cmplt_epi8(block, _mm_set1_epi8(0x20));
            const __m128i stop = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                                                     _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
            if (const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(stop)); mask != 0) {
                return pos + static_cast<std::size_t>(std::countr_zero(mask));
            }
        }
#endif
        while (pos < size) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x20 || byte == '"' || byte == '\\' || (byte >= 0x80 && !utf8)) {
                break;
            }
            ++pos;
        }
        return pos;
    }

    std::string& fOut;
};

double milliseconds(microseconds duration) {
    return static_cast<double>(duration.count()) / 1000.0;
}

// The phases as HAR has them, each from the end of the one before, so that they add up to the entry's time. A
// phase that did not happen is -1 where HAR allows it (name lookup, connection, TLS); an exchange that failed
// after sending spent the rest of its time waiting. Gives the entry's time.
double writeTimings(JsonText& json, const ExchangeTimings& t) {
    const microseconds zero{0};
    const microseconds named = t.nameResolved;
    const microseconds connected =
        std::max(named, t.tlsDone > zero ? t.tlsDone : (t.connected > zero ? t.connected : named));
    const microseconds sent = std::max(connected, t.requestSent > zero ? t.requestSent : t.requestStarted);
    const microseconds answered = std::max(sent, t.firstByte > zero ? t.firstByte : t.total);
    const microseconds ended = std::max(answered, t.total);
    const bool looked = t.nameResolved > zero || t.connected > zero;
    json.raw("{").key("blocked").raw("-1,").key("dns").milliseconds(looked ? milliseconds(named) : -1.0);
    // Whatever the client counted as connecting (a TLS handshake without a connection time included) is counted.
    json.raw(",").key("connect").milliseconds(t.connected > zero || t.tlsDone > zero ? milliseconds(connected - named)
                                                                                     : -1.0);
    json.raw(",").key("ssl").milliseconds(t.tlsDone > zero ? milliseconds(t.tlsDone - std::min(t.tlsDone, t.connected))
                                                           : -1.0);
    json.raw(",").key("send").milliseconds(milliseconds(sent - connected));
    json.raw(",").key("wait").milliseconds(milliseconds(answered - sent));
    json.raw(",").key("receive").milliseconds(milliseconds(ended - answered)).raw("}");
    return milliseconds(ended);
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A HAR list of {name, value}: of pairs, of headers.
template <typename List> void writeNamed(JsonText& json, const List& list) {
    json.raw("[");
    bool first = true;
    for (const auto& item : list) {
        const auto& [name, value] = item;
        json.raw(first ? "{" : ",{").key("name").string(name).raw(",").key("value").string(value).raw("}");
        first = false;
    }
    json.raw("]");
}

// name=value pairs joined by `separator`, each half decoded as a form's (or only trimmed, for cookies).
Pairs pairsOf(std::string_view text, char separator, bool decode) {
    Pairs list;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(separator), text.size());
        std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!decode) {
            while (!pair.empty() && pair.front() == ' ') {
                pair.remove_prefix(1);
            }
        }
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = std::min(pair.find('='), pair.size());
        const std::string_view name = pair.substr(0, equals);
        const std::string_view value = equals < pair.size() ? pair.substr(equals + 1) : std::string_view();
        list.emplace_back(decode ? formDecoded(name) : std::string(name),
                          decode ? formDecoded(value) : std::string(value));
    }
    return list;
}

// The request target the request line carried: the address's path and query ("/" for none).
std::string_view targetOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    const std::size_t path = url.find_first_of("/?#", scheme == std::string_view::npos ? 0 : scheme + 3);
    if (path == std::string_view::npos) {
        return "/";
    }
    std::string_view target = url.substr(path);
    target = target.substr(0, target.find('#'));
    return target.empty() || target.front() != '/' ? std::string_view("/") : target;
}

Pairs queryOf(std::string_view url) {
    url = url.substr(0, url.find('#'));
    const std::size_t query = url.find('?');
    return query == std::string_view::npos ? Pairs() : pairsOf(url.substr(query + 1), '&', true);
}

long long headerBlockSize(std::string_view firstLine, const std::vector<HttpHeader>& headers) {
    long long size = static_cast<long long>(firstLine.size()) + 2 + 2;
    for (const HttpHeader& header : headers) {
        size += static_cast<long long>(header.name.size() + 2 + header.value.size() + 2);
    }
    return size;
}

void writeRequest(JsonText& json, const HttpExchange& exchange) {
    json.raw("{").key("method").string(exchange.method);
    json.raw(",").key("url").string(exchange.url);
    json.raw(",").key("httpVersion").string(exchange.httpVersion);
    json.raw(",").key("cookies");
    writeNamed(json, pairsOf(exchange.requestHeader("Cookie"), ';', false));
    json.raw(",").key("headers");
    writeNamed(json, exchange.requestHeaders);
    json.raw(",").key("queryString");
    writeNamed(json, queryOf(exchange.url));
    if (exchange.method == "POST" || !exchange.requestBody.empty()) {
        const std::string_view mimeType = exchange.requestHeader("Content-Type");
        json.raw(",").key("postData").raw("{").key("mimeType").string(mimeType);
        if (startsWithIgnoringAsciiCase(mimeType, "application/x-www-form-urlencoded")) {
            json.raw(",").key("params");
            writeNamed(json, pairsOf(exchange.requestBody, '&', true));
        }
        json.raw(",").key("text").string(exchange.requestBody).raw("}");
    }
    const std::string requestLine =
        exchange.method + " " + std::string(targetOf(exchange.url)) + " " + exchange.httpVersion;
    json.raw(",")
        .key("headersSize")
        .number(exchange.requestSent ? headerBlockSize(requestLine, exchange.requestHeaders) : -1);
    json.raw(",").key("bodySize").number(static_cast<long long>(exchange.requestBody.size())).raw("}");
}

void writeResponse(JsonText& json, const HttpExchange& exchange) {
    const std::string_view line = exchange.statusLine;
    const std::size_t versionEnd = std::min(line.find(' '), line.size());
    const std::size_t codeEnd = std::min(line.find(' ', std::min(versionEnd + 1, line.size())), line.size());
    const bool answered = exchange.status != 0;

    json.raw("{").key("status").number(exchange.status);
    json.raw(",").key("statusText").string(codeEnd < line.size() ? line.substr(codeEnd + 1) : std::string_view());
    json.raw(",").key("httpVersion").string(line.substr(0, versionEnd));
    Pairs cookies;
    for (const HttpHeader& header : exchange.responseHeaders) {
        if (equalsIgnoringAsciiCase(header.name, "Set-Cookie")) {
            Pairs pair = pairsOf(std::string_view(header.value).substr(0, header.value.find(';')), ';', false);
            if (!pair.empty()) {
                cookies.push_back(std::move(pair.front()));
            }
        }
    }
    json.raw(",").key("cookies");
    writeNamed(json, cookies);
    json.raw(",").key("headers");
    writeNamed(json, exchange.responseHeaders);

    const std::string_view contentType = exchange.responseHeader("Content-Type");
    json.raw(",").key("content").raw("{").key("size").number(static_cast<long long>(exchange.responseBody.size()));
    json.raw(",").key("mimeType").string(contentType.empty() ? std::string_view("x-unknown") : contentType);
    if (!exchange.responseBody.empty()) {
        // Text that JSON can carry as it is; anything else (another character set, binary bytes) byte for byte.
        if (isValidUtf8(exchange.responseBody)) {
            json.raw(",").key("text").string(exchange.responseBody);
        } else {
            json.raw(",").key("text").string(base64(exchange.responseBody)).raw(",").key("encoding").string("base64");
        }
    }
    json.raw("}");
    json.raw(",").key("redirectURL").string(exchange.location);
    json.raw(",").key("headersSize").number(answered ? headerBlockSize(line, exchange.responseHeaders) : -1);
    json.raw(",").key("bodySize").number(answered ? static_cast<long long>(exchange.responseBody.size()) : -1);
    json.raw("}");
}

void writeEntry(std::string& out, const HttpExchange& exchange, std::string_view purpose) {
    JsonText json(out);
    json.raw("{").key("startedDateTime").string(isoTime(exchange.started));
    // The time goes before the timings it is the sum of: written once they are known.
    std::string timings;
    JsonText timingsJson(timings);
    const double time = writeTimings(timingsJson, exchange.timings);
    json.raw(",").key("time").milliseconds(time);
    json.raw(",").key("request");
    writeRequest(json, exchange);
    json.raw(",").key("response");
    writeResponse(json, exchange);
    json.raw(",").key("cache").raw("{}");
    json.raw(",").key("timings").raw(timings);
    if (exchange.status == 0 && !exchange.failureMessage.empty()) {
        json.raw(",").key("_error").string(exchange.failureMessage);
    }
    if (!purpose.empty()) {
        json.raw(",").key("comment").string(purpose);
    }
    json.raw("}");
}

} // namespace

HarWriter::HarWriter(std::ostream& out, const HarCreator& creator, std::string_view comment) : fOut(out) {
    std::string head;
    JsonText json(head);
    json.raw("{").key("log").raw("{").key("version").string("1.2");
    json.raw(",")
        .key("creator")
        .raw("{")
        .key("name")
        .string(creator.name)
        .raw(",")
        .key("version")
        .string(creator.version)
        .raw("}");
    if (!comment.empty()) {
        json.raw(",").key("comment").string(comment);
    }
    json.raw(",").key("entries").raw("[");
    fOut << head;
}

void HarWriter::add(const HttpExchange& exchange, std::string_view purpose) {
    // Nothing went anywhere without an address: no entry a network panel could show.
    if (exchange.url.empty()) {
        return;
    }
    fEntry.clear();
    fEntry += fFirst ? "\n" : ",\n";
    fFirst = false;
    writeEntry(fEntry, exchange, purpose);
    fOut << fEntry;
}

void HarWriter::finish() {
    fOut << "\n]}}\n";
    fOut.flush();
    if (!fOut) {
        throw std::runtime_error("the HTTP archive could not be written");
    }
}

HarCreator harCreator(std::string name) {
    return {std::move(name), TOVRA_VERSION_TEXT};
}

void writeHarFile(const std::vector<RecordedExchange>& exchanges, const HarCreator& creator,
                  const std::filesystem::path& file) {
    writeFileAtomically(file, [&](std::ostream& out) { writeHar(exchanges, creator, out); });
}

void writeHar(const std::vector<RecordedExchange>& exchanges, const HarCreator& creator, std::ostream& out) {
    HarWriter writer(out, creator);
    for (const RecordedExchange& recorded : exchanges) {
        writer.add(recorded.exchange, recorded.purpose);
    }
    writer.finish();
}

} // namespace tovra::report
