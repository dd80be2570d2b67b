#include "client/detail/HttpClient.h"

#include <curl/curl.h>

#include <stdexcept>
#include <string_view>

namespace tovra {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0";
constexpr int kWaitSliceMs = 20;
constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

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

// The state one transfer's callbacks write into.
struct Transfer {
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;
    std::string body;
    std::string statusLine;
    std::string location;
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

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    // Every status line starts a new answer's headers, so an interim "100 Continue" leaves the final answer's.
    if (line.substr(0, 5) == "HTTP/") {
        transfer->statusLine = std::string(line);
        transfer->location.clear();
    } else if (startsWithNoCase(line, "location:")) {
        line.remove_prefix(9);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        transfer->location = std::string(line);
    }
    return bytes;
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

} // namespace

struct HttpClient::Handles {
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<CURLM, MultiCleanup> multi;
    char errors[CURL_ERROR_SIZE] = {};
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
    options.set(CURLOPT_ERRORBUFFER, fHandles->errors)
        .set(CURLOPT_USERAGENT, kUserAgent)
        .set(CURLOPT_COOKIEFILE, "") // cookies in memory only, for the handle's life
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        // An address from a catalogue must never make the client read a file or speak another protocol.
        .set(CURLOPT_PROTOCOLS_STR, "http,https")
        .set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https")
        // The program takes no configuration from the environment, proxies included.
        .set(CURLOPT_PROXY, "")
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fSettings.connectTimeout.count()))
        .set(CURLOPT_TIMEOUT_MS, static_cast<long>(fSettings.exchangeTimeout.count()))
        .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(fSettings.maxBodyBytes))
        .set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_WRITEFUNCTION, onBody)
        .set(CURLOPT_HEADERFUNCTION, onHeader);
    if (!fSettings.caBundle.empty()) {
        // The bundle replaces the system's roots rather than adding to them.
        options.set(CURLOPT_CAINFO, fSettings.caBundle.c_str()).set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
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

    // The options that differ between exchanges are all set here, so none lingers from the exchange before.
    fHandles->errors[0] = '\0';
    Options options(easy);
    options.set(CURLOPT_URL, url.c_str()).set(CURLOPT_WRITEDATA, &transfer).set(CURLOPT_HEADERDATA, &transfer);

    HeaderList headers;
    if (postBody == nullptr) {
        // Setting the body would make the request a POST again, so the method comes after it.
        options.set(CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr))
            .set(CURLOPT_HTTPGET, 1L)
            .set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
            .set(CURLOPT_FRESH_CONNECT, 0L)
            .set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    } else {
        // curl sends the form type by itself for a body given this way, so a form needs no header list of its own: one
        // allocation and one formatted header less on every payment call. For any other type a header replaces
        // curl's, and one with nothing after the colon removes it.
        if (contentType != kFormType) {
            const std::string header = "Content-Type:" + (contentType.empty() ? std::string() : " " + contentType);
            headers.reset(curl_slist_append(nullptr, header.c_str()));
            if (!headers) {
                return HttpResult::failure("The HTTP client could not store a request header");
            }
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
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return HttpResult::failure("The answer is larger than " + std::to_string(fSettings.maxBodyBytes) + " bytes");
    }
    if (code != CURLE_OK) {
        return HttpResult::failure(fHandles->errors[0] != '\0' ? std::string(fHandles->errors)
                                                               : curl_easy_strerror(code));
    }
    long status = 0;
    char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK) {
        return HttpResult::failure("The HTTP client could not report the answer's status");
    }
    HttpResult result;
    result.answered = true;
    result.status = status;
    result.statusLine = std::move(transfer.statusLine);
    result.location = std::move(transfer.location);
    result.contentType = type != nullptr ? type : "";
    result.body = std::move(transfer.body);
    return result;
}

} // namespace tovra
