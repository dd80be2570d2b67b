#include "client/detail/HttpClient.h"

#include "client/Charset.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {
namespace {

constexpr int kWaitSliceMs = 20;

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

using Headers = std::vector<std::pair<std::string, std::string>>;
using SteadyTime = std::chrono::steady_clock::time_point;

// The state one transfer's callbacks write into.
struct Transfer {
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;
    std::string body;
    std::string statusLine;
    std::string location;
    // Kept only where a caller asks for them (postTogether): every header of the final answer, and when the
    // answer's first byte came.
    Headers* headers = nullptr;
    std::optional<SteadyTime>* firstByte = nullptr;
    // What the client sent, seen by onDebug where it is set (the kept handle's exchanges): the request's header
    // block, and when its last bytes went out.
    std::string headersOut;
    SteadyTime started;
    SteadyTime lastOut;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (bytes > transfer->maxBodyBytes - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0; // anything short of bytes makes curl abort the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->firstByte != nullptr && !*transfer->firstByte) {
        *transfer->firstByte = std::chrono::steady_clock::now();
    }
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    // Every status line starts a new answer's headers, so an interim "100 Continue" leaves the final answer's.
    if (line.substr(0, 5) == "HTTP/") {
        transfer->statusLine = std::string(line);
        transfer->location.clear();
        if (transfer->headers != nullptr) {
            transfer->headers->clear();
        }
        return bytes;
    }
    if (transfer->headers != nullptr && !line.empty()) {
        const std::size_t colon = line.find(':');
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        transfer->headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    if (startsWithIgnoringAsciiCase(line, "location:")) {
        line.remove_prefix(9);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        transfer->location = std::string(line);
    }
    return bytes;
}

// A header line split at its colon; none for a line without one.
std::optional<HttpHeader> headerOf(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    return HttpHeader{std::string(line.substr(0, colon)), std::string(value)};
}

// Sees what the client sends: the request's header block, and when its last bytes go out.
int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        transfer->headersOut.append(data, size);
        transfer->lastOut = std::chrono::steady_clock::now();
    } else if (type == CURLINFO_DATA_OUT) {
        transfer->lastOut = std::chrono::steady_clock::now();
    }
    return 0;
}

// The request's header lines after its request line, up to the empty line that ends them.
std::vector<HttpHeader> requestHeadersOf(std::string_view block) {
    std::vector<HttpHeader> headers;
    bool requestLine = true;
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (requestLine) {
            requestLine = false;
            continue;
        }
        if (line.empty()) {
            break;
        }
        if (std::optional<HttpHeader> header = headerOf(line)) {
            headers.push_back(std::move(*header));
        }
    }
    return headers;
}

std::chrono::microseconds timeOf(CURL* easy, CURLINFO info) {
    curl_off_t value = 0;
    return curl_easy_getinfo(easy, info, &value) == CURLE_OK && value > 0 ? std::chrono::microseconds(value)
                                                                          : std::chrono::microseconds(0);
}

// How many bytes of request the library sent, headers and body: what tells that a request went out when its
// headers are not recorded.
long requestBytes(CURL* easy) {
    long bytes = 0;
    return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &bytes) == CURLE_OK ? bytes : 0;
}

ExchangeTimings timingsOf(CURL* easy, const Transfer& transfer) {
    ExchangeTimings timings;
    timings.nameResolved = timeOf(easy, CURLINFO_NAMELOOKUP_TIME_T);
    timings.connected = timeOf(easy, CURLINFO_CONNECT_TIME_T);
    timings.tlsDone = timeOf(easy, CURLINFO_APPCONNECT_TIME_T);
    timings.requestStarted = timeOf(easy, CURLINFO_PRETRANSFER_TIME_T);
    timings.firstByte = timeOf(easy, CURLINFO_STARTTRANSFER_TIME_T);
    timings.total = timeOf(easy, CURLINFO_TOTAL_TIME_T);
    if (transfer.lastOut > transfer.started) {
        timings.requestSent =
            std::chrono::duration_cast<std::chrono::microseconds>(transfer.lastOut - transfer.started);
        // Measured by this client's own clock rather than the library's: kept within the phases around it.
        if (timings.requestSent < timings.requestStarted) {
            timings.requestSent = timings.requestStarted;
        }
        if (timings.firstByte > std::chrono::microseconds(0) && timings.requestSent > timings.firstByte) {
            timings.requestSent = timings.firstByte;
        }
    }
    return timings;
}

// "host:port" of an address, the port the scheme's own when it names none; the address itself when it will not
// parse.
std::string hostAndPort(const std::string& url) {
    struct UrlCleanup {
        void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    };
    const std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return url;
    }
    std::string result;
    char* part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        result = part;
        curl_free(part);
    }
    part = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        result += ":" + std::string(part);
        curl_free(part);
    }
    return result;
}

// "60 s", or "2500 ms" for a limit that is no whole number of seconds.
std::string limitText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

ExchangeFailure classify(CURLcode code) {
    switch (code) {
    case CURLE_OK:
        return ExchangeFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return ExchangeFailure::BadAddress;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ExchangeFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return ExchangeFailure::Refused;
    case CURLE_OPERATION_TIMEDOUT:
        return ExchangeFailure::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return ExchangeFailure::Tls;
    case CURLE_FILESIZE_EXCEEDED:
        return ExchangeFailure::TooLarge;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        return ExchangeFailure::Broken;
    default:
        return ExchangeFailure::Transport;
    }
}

// Sets options one after another and keeps the first refusal, so that a run of them is checked once.
class Options {
public:
    explicit Options(CURL* easy) : fEasy(easy) {}

    template <typename Value> Options& set(CURLoption option, Value value) {
        if (fCode == CURLE_OK) {
            fCode = curl_easy_setopt(fEasy, option, value);
        }
        return *this;
    }

    // Empty when every option was taken.
    std::string problem() const {
        return fCode == CURLE_OK ? std::string()
                                 : std::string("The HTTP client rejected an option: ") + curl_easy_strerror(fCode);
    }

private:
    CURL* fEasy;
    CURLcode fCode = CURLE_OK;
};

// The options every handle of the client shares, whatever it sends.
Options& setShared(Options& options, const HttpSettings& settings, char* errors) {
    options.set(CURLOPT_ERRORBUFFER, errors)
        .set(CURLOPT_USERAGENT, kUserAgent)
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        // An address from a catalogue must never make the client read a file or speak another protocol.
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        // The program takes no configuration from the environment, proxies included.
        .set(CURLOPT_PROXY, "")
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()))
        .set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.exchangeTimeout.count()))
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxBodyBytes))
        .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_WRITEFUNCTION, onBody)
        .set(CURLOPT_HEADERFUNCTION, onHeader);
    if (!settings.caBundle.empty()) {
        // The bundle replaces the system's roots rather than adding to them.
        options.set(CURLOPT_CAINFO, settings.caBundle.c_str()).set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    return options;
}

// The header list a POST of this content type needs: none for a form, whose type curl sends by itself, or one
// that replaces curl's type (or, with nothing after the colon, removes it). False when it cannot be made.
bool contentTypeHeader(const std::string& contentType, HeaderList& headers) {
    if (contentType == kFormType) {
        return true;
    }
    const std::string header = "Content-Type:" + (contentType.empty() ? std::string() : " " + contentType);
    headers.reset(curl_slist_append(nullptr, header.c_str()));
    return headers != nullptr;
}

// What a person is told of a transport failure: what happened, and to which host.
std::string failureText(const HttpExchange& exchange, CURL* easy) {
    const std::string& peer = exchange.peer;
    switch (exchange.failure) {
    case ExchangeFailure::Refused: {
        long osError = 0;
        if (curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0 &&
            osError != ECONNREFUSED) {
            return "could not connect (" + peer + "): " + std::strerror(static_cast<int>(osError));
        }
        return "connection refused (" + peer + ")";
    }
    case ExchangeFailure::NameNotResolved:
        return "host name not resolved (" + peer + ")";
    case ExchangeFailure::TimedOut:
        if (exchange.timings.connected.count() == 0) {
            return "no connection within the time limit of " + limitText(exchange.timeLimit) + " (" + peer + ")";
        }
        return "time limit of " + limitText(exchange.timeLimit) + " passed (" + peer + ")";
    case ExchangeFailure::Tls:
        return "TLS error (" + peer + "): " + exchange.clientMessage;
    case ExchangeFailure::BadAddress:
        return "unusable address: " + exchange.clientMessage;
    case ExchangeFailure::Broken:
        return "the connection broke (" + peer + "): " + exchange.clientMessage;
    default:
        return exchange.clientMessage;
    }
}

// What a finished transfer came to: the transport's failure, or the answer. The exchange record gets what every
// transfer has (the peer, the status line, Location, the answer's headers, the failure, the timings); the caller
// adds the request.
HttpResult finishedTransfer(CURL* easy, Transfer& transfer, CURLcode code, const char* errors,
                            const HttpSettings& settings, const std::string& url, const std::string& peer) {
    HttpResult result;
    HttpExchange& exchange = result.exchange;
    exchange.url = url;
    exchange.peer = peer;
    exchange.userAgent = kUserAgent;
    exchange.statusLine = std::move(transfer.statusLine);
    exchange.location = std::move(transfer.location);
    exchange.timings = timingsOf(easy, transfer);
    if (transfer.headers != nullptr) {
        exchange.responseHeaders.reserve(transfer.headers->size());
        for (const auto& [name, value] : *transfer.headers) {
            exchange.responseHeaders.push_back({name, value});
        }
    }
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.message = "The answer is larger than " + std::to_string(settings.maxBodyBytes) + " bytes";
        exchange.failure = ExchangeFailure::TooLarge;
        exchange.failureMessage =
            "the answer is larger than " + std::to_string(settings.maxBodyBytes) + " bytes (" + exchange.peer + ")";
        exchange.clientMessage = result.message;
        return result;
    }
    if (code != CURLE_OK) {
        result.message = errors[0] != '\0' ? std::string(errors) : curl_easy_strerror(code);
        exchange.clientMessage = result.message;
        exchange.failure = classify(code);
        if (exchange.failure == ExchangeFailure::BadAddress && exchange.timings.connected.count() != 0) {
            // The library says "unsupported protocol" too when a server it reached answers with no HTTP status
            // line at all (what it calls HTTP/0.9): the address was fine, the answer was not.
            exchange.failure = ExchangeFailure::Broken;
            exchange.failureMessage = "the server's answer is no HTTP (" + exchange.peer + "): " + result.message;
            return result;
        }
        if (exchange.failure == ExchangeFailure::TimedOut) {
            // Without a connection made, the connection's own limit is the one that passed.
            exchange.timeLimit =
                exchange.timings.connected.count() == 0 && settings.connectTimeout < settings.exchangeTimeout
                    ? settings.connectTimeout
                    : settings.exchangeTimeout;
        }
        exchange.failureMessage = failureText(exchange, easy);
        return result;
    }
    long status = 0;
    char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK) {
        result.message = "The HTTP client could not report the answer's status";
        exchange.failure = ExchangeFailure::Transport;
        exchange.failureMessage = result.message;
        exchange.clientMessage = result.message;
        return result;
    }
    // An HTTP status has three digits; anything else (a garbled status line that the library read as far as it
    // could) is no HTTP answer.
    if (status < 100 || status > 999) {
        result.message = "The server's answer has no valid HTTP status (" + std::to_string(status) + ")";
        exchange.failure = ExchangeFailure::Broken;
        exchange.failureMessage = "the server's answer has no valid HTTP status (" + exchange.peer + ")";
        exchange.clientMessage = result.message;
        return result;
    }
    exchange.status = static_cast<std::int32_t>(status);
    result.answered = true;
    result.status = status;
    result.contentType = type != nullptr ? type : "";
    result.body = std::move(transfer.body);
    return result;
}

} // namespace

struct HttpClient::Handles {
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<CURLM, MultiCleanup> multi;
    char errors[CURL_ERROR_SIZE] = {};
    // The addresses' "host:port"s: a run asks the same two addresses, a Prepare's and a Complete's, again and
    // again, and parsing one costs more than the rest of the exchange's record.
    std::vector<std::pair<std::string, std::string>> peers;

    const std::string& peerOf(const std::string& url) {
        for (const auto& [known, peer] : peers) {
            if (known == url) {
                return peer;
            }
        }
        if (peers.size() == 8) {
            peers.clear();
        }
        return peers.emplace_back(url, hostAndPort(url)).second;
    }
};

HttpClient::HttpClient(HttpSettings settings) : fSettings(std::move(settings)), fHandles(std::make_unique<Handles>()) {
    fHandles->easy.reset(curl_easy_init());
    if (!fHandles->easy) {
        throw std::runtime_error("The HTTP client could not be created");
    }
    fHandles->multi.reset(curl_multi_init());
    if (!fHandles->multi) {
        throw std::runtime_error("The HTTP client's transfer driver could not be created");
    }
    // The options every exchange shares, set once: setting the cookie file again for each exchange would pile up
    // the handle's list of cookie sources.
    Options options(fHandles->easy.get());
    setShared(options, fSettings, fHandles->errors).set(CURLOPT_COOKIEFILE, ""); // cookies in memory, for its life
    if (fSettings.recordRequestHeaders) {
        // The only way to see the request's headers as they went out. The callback takes every message the
        // library would otherwise write to stderr.
        options.set(CURLOPT_DEBUGFUNCTION, onDebug).set(CURLOPT_VERBOSE, 1L);
    }
    if (const std::string problem = options.problem(); !problem.empty()) {
        throw std::runtime_error(problem);
    }
}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::get(const std::string& url, const FirstWait& firstWait) {
    return perform(url, nullptr, {}, firstWait);
}

HttpResult HttpClient::post(const std::string& url, const std::string& body, const std::string& contentType,
                            const FirstWait& firstWait) {
    return perform(url, &body, contentType, firstWait);
}

HttpResult HttpClient::perform(const std::string& url, const std::string* postBody, const std::string& contentType,
                               const FirstWait& firstWait) {
    // onWait may run code that starts another exchange. The handle is in use and its options point into this
    // call's frame, so a nested exchange is refused before it touches anything.
    if (fBusy) {
        throw std::logic_error("Another exchange is still in progress");
    }
    fBusy = true;
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{fBusy};
    CURL* easy = fHandles->easy.get();
    CURLM* multi = fHandles->multi.get();
    Transfer transfer;
    transfer.maxBodyBytes = fSettings.maxBodyBytes;
    Headers answerHeaders;
    transfer.headers = &answerHeaders;

    // The options that differ between exchanges are all set here, so none lingers from the exchange before.
    fHandles->errors[0] = '\0';
    Options options(easy);
    options.set(CURLOPT_URL, url.c_str())
        .set(CURLOPT_WRITEDATA, &transfer)
        .set(CURLOPT_HEADERDATA, &transfer)
        .set(CURLOPT_DEBUGDATA, &transfer);

    HeaderList headers;
    if (postBody == nullptr) {
        // Setting the body would make the request a POST again, so the method comes after it.
        options.set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr))
            .set(CURLOPT_HTTPGET, 1L)
            .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
            .set(CURLOPT_FRESH_CONNECT, 0L)
            .set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    } else {
        // A form needs no header list of its own: one allocation and one formatted header less on every payment call.
        if (!contentTypeHeader(contentType, headers)) {
            return HttpResult::failure("The HTTP client could not store a request header");
        }
        options.set(CURLOPT_POST, 1L)
            .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()))
            .set(CURLOPT_POSTFIELDS, postBody->data())
            .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0))
            .set(CURLOPT_FRESH_CONNECT, 1L)
            .set(CURLOPT_HTTPHEADER, headers.get());
    }
    if (std::string problem = options.problem(); !problem.empty()) {
        return HttpResult::failure(std::move(problem));
    }

    transfer.started = std::chrono::steady_clock::now();
    CURLMcode multiCode = curl_multi_add_handle(multi, easy);
    if (multiCode != CURLM_OK) {
        return HttpResult::failure(std::string("The HTTP client could not start: ") + curl_multi_strerror(multiCode));
    }
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};

    int running = 1;
    bool waited = false;
    while (running != 0) {
        multiCode = curl_multi_perform(multi, &running);
        if (multiCode == CURLM_OK && running != 0) {
            // The first wait is for the server to accept the connection and read the request: the caller's work
            // done there costs the exchange next to nothing, where done before it would delay the request.
            if (!waited) {
                waited = true;
                if (firstWait) {
                    firstWait();
                }
            }
            multiCode = curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
        }
        if (multiCode != CURLM_OK) {
            return HttpResult::failure(std::string("The HTTP client failed: ") + curl_multi_strerror(multiCode));
        }
        if (running != 0 && fSettings.onWait) {
            fSettings.onWait();
        }
        // Abandoned between two slices of waiting: the request may have reached the server or not, and whatever
        // of the answer came is dropped. Detaching the handle below ends the connection.
        if (running != 0 && fSettings.cancelled && fSettings.cancelled()) {
            HttpResult result = HttpResult::failure("The exchange was abandoned before its answer came");
            result.cancelled = true;
            return result;
        }
    }

    CURLcode code = CURLE_OK;
    bool done = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            code = message->data.result;
            done = true;
        }
    }

    if (!done) {
        return HttpResult::failure("The HTTP client ended the exchange without a result");
    }
    HttpResult result = finishedTransfer(easy, transfer, code, fHandles->errors, fSettings, url, fHandles->peerOf(url));
    HttpExchange& exchange = result.exchange;
    exchange.httpVersion = postBody == nullptr ? "HTTP/1.1" : "HTTP/1.0";
    exchange.requestHeaders = requestHeadersOf(transfer.headersOut);
    exchange.requestSent = fSettings.recordRequestHeaders ? !transfer.headersOut.empty() : requestBytes(easy) > 0;
    if (postBody != nullptr) {
        exchange.requestBody = *postBody;
        exchange.contentType = contentType;
    }
    return result;
}

namespace {

// One request of postTogether and the state its callbacks write into. Kept at a fixed address: curl holds pointers
// to it.
struct HeldRequest {
    std::unique_ptr<CURL, EasyCleanup> easy;
    HeaderList headers;
    Transfer transfer;
    Headers answerHeaders;
    std::optional<SteadyTime> firstByte;
    std::optional<SteadyTime> sent;
    std::optional<SteadyTime> finished;
    std::string_view body;
    std::size_t offset = 0;
    bool hold = false;    // the body's last byte waits for the release
    bool waiting = false; // the upload has paused before the last byte
    bool added = false;   // part of the transfer driver
    bool done = false;
    CURLcode code = CURLE_OK;
    std::string failure; // set when the request could not even be started
    char errors[CURL_ERROR_SIZE] = {};
};

// Hands the body over, all of it but the last byte while the request is held. curl asks for more only once what it
// was given has gone out, so a request whose upload pauses here has sent everything but that byte (a short write
// could leave some of it in curl's buffer, which then simply goes out with the last byte).
std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* request = static_cast<HeldRequest*>(user);
    const std::size_t left = request->body.size() - request->offset;
    std::size_t take = std::min(size * count, left);
    if (request->hold) {
        if (left <= 1) {
            request->waiting = true;
            return CURL_READFUNC_PAUSE;
        }
        take = std::min(take, left - 1);
    }
    std::memcpy(buffer, request->body.data() + request->offset, take);
    request->offset += take;
    if (take > 0 && request->offset == request->body.size()) {
        request->sent = std::chrono::steady_clock::now();
    }
    return take;
}

std::optional<double> millisecondsFrom(SteadyTime origin, const std::optional<SteadyTime>& when) {
    if (!when) {
        return std::nullopt;
    }
    return std::chrono::duration<double, std::milli>(*when - origin).count();
}

} // namespace

std::vector<TimedHttpResult> HttpClient::postTogether(const std::string& url, const std::string& body,
                                                      const std::string& contentType, std::size_t count,
                                                      std::chrono::milliseconds deadline) {
    if (deadline <= std::chrono::milliseconds::zero()) {
        throw std::invalid_argument("An exchange needs a deadline above zero");
    }
    if (fBusy) {
        throw std::logic_error("Another exchange is still in progress");
    }
    fBusy = true;
    struct Idle {
        bool& busy;
        ~Idle() { busy = false; }
    } idle{fBusy};

    std::vector<TimedHttpResult> results(count);
    const std::unique_ptr<CURLM, MultiCleanup> multi(curl_multi_init());
    if (!multi) {
        for (TimedHttpResult& result : results) {
            result.result = HttpResult::failure("The HTTP client's transfer driver could not be created");
        }
        return results;
    }
    std::vector<std::unique_ptr<HeldRequest>> requests;
    requests.reserve(count);
    // Every handle leaves the driver before either is cleaned up.
    struct Detach {
        CURLM* multi;
        std::vector<std::unique_ptr<HeldRequest>>& requests;
        ~Detach() {
            for (const auto& request : requests) {
                if (request->added) {
                    curl_multi_remove_handle(multi, request->easy.get());
                }
            }
        }
    } detach{multi.get(), requests};

    HttpSettings settings = fSettings;
    settings.exchangeTimeout = deadline;
    settings.connectTimeout = std::min(settings.connectTimeout, deadline);
    const bool holding = count > 1 && !body.empty();
    const SteadyTime start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        HeldRequest& request = *requests.emplace_back(std::make_unique<HeldRequest>());
        request.body = body;
        request.hold = holding;
        request.transfer.maxBodyBytes = settings.maxBodyBytes;
        request.transfer.headers = &request.answerHeaders;
        request.transfer.firstByte = &request.firstByte;
        request.easy.reset(curl_easy_init());
        if (!request.easy) {
            request.failure = "The HTTP client could not be created";
            continue;
        }
        if (!contentTypeHeader(contentType, request.headers)) {
            request.failure = "The HTTP client could not store a request header";
            continue;
        }
        Options options(request.easy.get());
        setShared(options, settings, request.errors)
            .set(CURLOPT_PRIVATE, static_cast<void*>(&request))
            .set(CURLOPT_URL, url.c_str())
            .set(CURLOPT_WRITEDATA, &request.transfer)
            .set(CURLOPT_HEADERDATA, &request.transfer)
            .set(CURLOPT_POST, 1L)
            .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))
            .set(CURLOPT_READFUNCTION, onRead)
            .set(CURLOPT_READDATA, static_cast<void*>(&request))
            .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0))
            .set(CURLOPT_FRESH_CONNECT, 1L)
            .set(CURLOPT_FORBID_REUSE, 1L)
            .set(CURLOPT_HTTPHEADER, request.headers.get());
        if (std::string problem = options.problem(); !problem.empty()) {
            request.failure = std::move(problem);
            continue;
        }
        const CURLMcode added = curl_multi_add_handle(multi.get(), request.easy.get());
        if (added != CURLM_OK) {
            request.failure = std::string("The HTTP client could not start: ") + curl_multi_strerror(added);
            continue;
        }
        request.added = true;
    }

    std::string driverFailure;
    int running = 0;
    const auto perform = [&] {
        const CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK) {
            driverFailure = std::string("The HTTP client failed: ") + curl_multi_strerror(code);
            return false;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            void* owner = nullptr;
            if (message->msg != CURLMSG_DONE ||
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner) != CURLE_OK || owner == nullptr) {
                continue;
            }
            auto* request = static_cast<HeldRequest*>(owner);
            request->done = true;
            request->code = message->data.result;
            request->finished = std::chrono::steady_clock::now();
        }
        return true;
    };
    const auto wait = [&] {
        const CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, kWaitSliceMs, nullptr);
        if (code != CURLM_OK) {
            driverFailure = std::string("The HTTP client failed: ") + curl_multi_strerror(code);
            return false;
        }
        if (fSettings.onWait) {
            fSettings.onWait();
        }
        return true;
    };
    const auto inFlight = [&](const HeldRequest& request) { return request.added && !request.done; };

    // Every connection opened and sent all but its last byte; a request that fails or is answered early is out.
    if (holding) {
        while (perform() && std::any_of(requests.begin(), requests.end(),
                                        [&](const auto& request) { return inFlight(*request) && !request->waiting; })) {
            if (!wait()) {
                break;
            }
        }
    }
    const SteadyTime release = holding ? std::chrono::steady_clock::now() : start;
    if (holding && driverFailure.empty()) {
        // The tight pass: the handles are only marked here, and the one perform after it writes every last byte.
        for (const auto& request : requests) {
            if (inFlight(*request)) {
                request->hold = false;
                curl_easy_pause(request->easy.get(), CURLPAUSE_CONT);
            }
        }
    }
    if (driverFailure.empty()) {
        while (perform() && running != 0) {
            if (!wait()) {
                break;
            }
        }
    }

    const std::string peer = hostAndPort(url);
    for (std::size_t i = 0; i < count; ++i) {
        HeldRequest& request = *requests[i];
        TimedHttpResult& out = results[i];
        if (!request.failure.empty()) {
            out.result = HttpResult::failure(request.failure);
            continue;
        }
        if (!request.done) {
            out.result = HttpResult::failure(
                driverFailure.empty() ? "The HTTP client ended the exchange without a result" : driverFailure);
            out.timeline.answered = millisecondsFrom(release, std::chrono::steady_clock::now());
            continue;
        }
        out.result =
            finishedTransfer(request.easy.get(), request.transfer, request.code, request.errors, settings, url, peer);
        out.result.exchange.httpVersion = "HTTP/1.0";
        out.result.exchange.requestBody = body;
        out.result.exchange.contentType = contentType;
        out.timedOut = request.code == CURLE_OPERATION_TIMEDOUT;
        out.headers = std::move(request.answerHeaders);
        std::optional<SteadyTime> sent = request.sent;
        curl_off_t beforeTransfer = 0;
        // With nothing to upload the request has gone out once its headers have, just before the transfer.
        if (!sent && body.empty() && out.result.answered &&
            curl_easy_getinfo(request.easy.get(), CURLINFO_PRETRANSFER_TIME_T, &beforeTransfer) == CURLE_OK) {
            sent = start + std::chrono::microseconds(beforeTransfer);
        }
        // The record's phases by this client's own marks: the library counts the start of a held upload as the
        // start of the transfer, which would put the answer's first byte before the request's last one.
        const auto sinceStart = [start](const std::optional<SteadyTime>& when) {
            return when ? std::chrono::duration_cast<std::chrono::microseconds>(*when - start)
                        : std::chrono::microseconds(0);
        };
        ExchangeTimings& timings = out.result.exchange.timings;
        if (sent) {
            timings.requestSent = std::max(sinceStart(sent), timings.requestStarted);
        }
        timings.firstByte = request.firstByte ? std::max(sinceStart(request.firstByte), timings.requestStarted)
                                              : std::chrono::microseconds(0);
        timings.total = std::max({sinceStart(request.finished), timings.firstByte, timings.requestSent});
        out.timeline.sent = millisecondsFrom(release, sent);
        out.timeline.firstByte = millisecondsFrom(release, request.firstByte);
        out.timeline.answered = millisecondsFrom(release, request.finished);
    }
    return results;
}

} // namespace tovra
