#include "client/HttpClient.h"
#include "client/CurlGlobal.h"

#include <curl/curl.h>

#include <stdexcept>

namespace tovra {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0";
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

// The state one transfer's callbacks write into.
struct Transfer {
    std::size_t maxBodyBytes = 0;
    bool tooLarge = false;
    std::string body;
    std::string statusLine;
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
    std::string_view line(data, bytes);
    // Every status line replaces the one before, so an interim "100 Continue" leaves the final answer's line.
    if (line.substr(0, 5) == "HTTP/") {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.remove_suffix(1);
        }
        transfer->statusLine = std::string(line);
    }
    return bytes;
}

template <typename Value> void setOption(CURL* easy, CURLoption option, Value value) {
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("The HTTP client rejected an option: ") + curl_easy_strerror(code));
    }
}

HeaderList appendHeader(HeaderList list, const char* header) {
    curl_slist* extended = curl_slist_append(list.get(), header);
    if (extended == nullptr) {
        throw std::runtime_error("The HTTP client could not store a request header");
    }
    list.release(); // now owned by extended, the list's new head
    return HeaderList(extended);
}

} // namespace

CurlGlobal::CurlGlobal() {
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        throw std::runtime_error(std::string("The HTTP library could not be set up: ") + curl_easy_strerror(code));
    }
}

CurlGlobal::~CurlGlobal() {
    curl_global_cleanup();
}

struct HttpClient::Handles {
    std::unique_ptr<CURL, EasyCleanup> easy;
    std::unique_ptr<CURLM, MultiCleanup> multi;
    char errors[CURL_ERROR_SIZE] = {};
};

HttpClient::HttpClient(const RequesterSettings& settings) : fSettings(settings), fHandles(std::make_unique<Handles>()) {
    fHandles->easy.reset(curl_easy_init());
    if (!fHandles->easy) {
        throw std::runtime_error("The HTTP client could not be created");
    }
    fHandles->multi.reset(curl_multi_init());
    if (!fHandles->multi) {
        throw std::runtime_error("The HTTP client's transfer driver could not be created");
    }
    CURL* easy = fHandles->easy.get();
    // The options every exchange shares, set once: setting the cookie file again for each exchange would pile up
    // the handle's list of cookie sources.
    setOption(easy, CURLOPT_ERRORBUFFER, fHandles->errors);
    setOption(easy, CURLOPT_USERAGENT, kUserAgent);
    setOption(easy, CURLOPT_COOKIEFILE, ""); // cookies in memory only, for the handle's life
    setOption(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // An address from a catalogue must never make the client read a file or speak another protocol.
    setOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // The program takes no configuration from the environment, proxies included.
    setOption(easy, CURLOPT_PROXY, "");
    setOption(easy, CURLOPT_NOSIGNAL, 1L);
    setOption(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fSettings.connectTimeout.count()));
    setOption(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(fSettings.exchangeTimeout.count()));
    setOption(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(fSettings.maxBodyBytes));
    setOption(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    setOption(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!fSettings.caBundle.empty()) {
        // The bundle replaces the system's roots rather than adding to them.
        setOption(easy, CURLOPT_CAINFO, fSettings.caBundle.c_str());
        setOption(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    setOption(easy, CURLOPT_WRITEFUNCTION, onBody);
    setOption(easy, CURLOPT_HEADERFUNCTION, onHeader);
}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::get(const std::string& url) {
    return perform(url, nullptr, {});
}

HttpResult HttpClient::post(const std::string& url, const std::string& body, const std::string& contentType) {
    return perform(url, &body, contentType);
}

HttpResult HttpClient::perform(const std::string& url, const std::string* postBody, const std::string& contentType) {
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
    setOption(easy, CURLOPT_URL, url.c_str());
    setOption(easy, CURLOPT_WRITEDATA, &transfer);
    setOption(easy, CURLOPT_HEADERDATA, &transfer);

    HeaderList headers;
    if (postBody == nullptr) {
        // Setting the body would make the request a POST again, so the method comes after it.
        setOption(easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        setOption(easy, CURLOPT_HTTPGET, 1L);
        setOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        setOption(easy, CURLOPT_FRESH_CONNECT, 0L);
        setOption(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    } else {
        setOption(easy, CURLOPT_POST, 1L);
        setOption(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
        setOption(easy, CURLOPT_POSTFIELDS, postBody->data());
        setOption(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        setOption(easy, CURLOPT_FRESH_CONNECT, 1L);
        // A header with nothing after the colon removes curl's own form content type.
        const std::string header = "Content-Type:" + (contentType.empty() ? std::string() : " " + contentType);
        headers = appendHeader(std::move(headers), header.c_str());
        setOption(easy, CURLOPT_HTTPHEADER, headers.get());
    }

    CURLMcode multiCode = curl_multi_add_handle(multi, easy);
    if (multiCode != CURLM_OK) {
        throw std::runtime_error(std::string("The HTTP client could not start: ") + curl_multi_strerror(multiCode));
    }
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, easy};

    int running = 1;
    while (running != 0) {
        multiCode = curl_multi_perform(multi, &running);
        if (multiCode == CURLM_OK && running != 0) {
            multiCode = curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
        }
        if (multiCode != CURLM_OK) {
            throw std::runtime_error(std::string("The HTTP client failed: ") + curl_multi_strerror(multiCode));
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

    HttpResult result;
    if (!done) {
        result.message = "The HTTP client ended the exchange without a result";
    } else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.message = "The answer is larger than " + std::to_string(fSettings.maxBodyBytes) + " bytes";
    } else if (code != CURLE_OK) {
        result.message = fHandles->errors[0] != '\0' ? std::string(fHandles->errors) : curl_easy_strerror(code);
    } else {
        long status = 0;
        char* type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK) {
            throw std::runtime_error("The HTTP client could not report the answer's status");
        }
        result.answered = true;
        result.status = status;
        result.statusLine = transfer.statusLine;
        result.contentType = type != nullptr ? type : "";
        result.body = std::move(transfer.body);
    }
    return result;
}

} // namespace tovra
