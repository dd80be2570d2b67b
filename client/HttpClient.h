#pragma once

#include "client/uJSONRequester.h"

#include <memory>
#include <string>

namespace tovra {

// What came of one exchange at the transport level.
struct HttpResult {
    bool answered = false;   // an HTTP answer arrived in full; otherwise message says what failed
    long status = 0;         // the answer's status code
    std::string statusLine;  // the answer's status line as sent, e.g. "HTTP/1.1 404 Not Found"
    std::string contentType; // the answer's Content-Type header, empty when it had none
    std::string body;        // the raw body bytes
    std::string message;     // for a failure, what went wrong
};

// The requester's HTTP client: one libcurl handle kept for the requester's life, so that connections and the
// cookies that servers set live as long as the requester. Every transfer runs through a multi handle so that
// RequesterSettings::onWait is called while the network is slow.
class HttpClient {
public:
    explicit HttpClient(const RequesterSettings& settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A GET as HTTP/1.1.
    HttpResult get(const std::string& url);
    // A POST as HTTP/1.0 on a fresh connection. An empty contentType sends no Content-Type header at all.
    HttpResult post(const std::string& url, const std::string& body, const std::string& contentType);

private:
    struct Handles;
    HttpResult perform(const std::string& url, const std::string* postBody, const std::string& contentType);

    const RequesterSettings& fSettings;
    std::unique_ptr<Handles> fHandles;
    bool fBusy = false; // an exchange is running; RequesterSettings::onWait might start another
};

} // namespace tovra
