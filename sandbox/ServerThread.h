#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

namespace tovra::sandbox {

// An HTTP server on 127.0.0.1 and its listening thread. Register handlers on http() before start(); stop() (or
// destruction) ends the thread. Not itself thread-safe: start and stop from one thread.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    httplib::Server& http() { return fHttp; }

    // Binds 127.0.0.1:port (0 for any free port) and serves until stop(). Throws std::runtime_error naming the
    // role ("merchant") and the address when the port cannot be bound, for example because it is taken.
    void start(int port, std::string_view role);
    void stop();

    int port() const { return fPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;

private:
    httplib::Server fHttp;
    std::thread fThread;
    std::atomic<bool> fLoopEnded{false};
    int fPort = 0;
};

} // namespace tovra::sandbox
