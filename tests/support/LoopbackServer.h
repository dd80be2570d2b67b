#pragma once

#include "sandbox/ServerThread.h"

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::test {

// One request as it reached the server.
struct RecordedRequest {
    std::string method;
    std::string version; // "HTTP/1.0" or "HTTP/1.1"
    std::string path;
    httplib::Headers headers;
    std::string body; // raw bytes, still form-encoded where the client encoded them

    std::string header(const std::string& name) const;
};

// An HTTP server on 127.0.0.1 and a free port, running on its own thread, that records every request (its body
// included) once its handler has answered, before the answer goes out. The port is bound at construction, so
// port() and url() hold from the start. Register handlers on server() before start(); the destructor stops the
// server, joins, and releases the port also when the server was never started.
class LoopbackServer {
public:
    LoopbackServer();
    // For a TLS server (httplib::SSLServer) or any other configured instance.
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme = "https");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return fThread.http(); }
    // Serves until stop(); a server is started at most once.
    void start();
    // Stops serving and waits for the server's thread. Once stopped, nobody listens on the port.
    void stop();

    int port() const { return fThread.port(); }
    // "http://127.0.0.1:<port>" followed by path (which should start with "/").
    std::string url(std::string_view path = "/") const;
    // The same with another host name, for certificate name checks ("localhost").
    std::string url(std::string_view host, std::string_view path) const;

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const; // throws when none has arrived

private:
    std::string fScheme;
    bool fStarted = false;
    mutable std::mutex fMutex;
    std::vector<RecordedRequest> fRequests;
    // Last, so that the server stops before the record its handlers fill goes.
    sandbox::ServerThread fThread;
};

} // namespace tovra::test
