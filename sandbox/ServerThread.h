#pragma once

#include <httplib.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tovra::sandbox {

// Thrown by ServerThread::start() when the port cannot be bound. what() names the role and the address; cause()
// says only why ("Address already in use (another program holds the port)"), for an owner whose caller already
// names the server and who words its own message.
class BindError : public std::runtime_error {
public:
    BindError(const std::string& message, const std::string& cause) : std::runtime_error(message), fCause(cause) {}
    const char* cause() const noexcept { return fCause.what(); }

private:
    std::runtime_error fCause; // not a std::string: copying an exception must not throw
};

// An HTTP server on 127.0.0.1 and its listening thread. Register handlers on http() before start(); stop() (or
// destruction) ends the thread. Not itself thread-safe: start and stop from one thread.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    httplib::Server& http() { return fHttp; }

    // The only address served: the sandbox's servers are test peers, never services for the network.
    static constexpr const char* kHost = "127.0.0.1";

    // Binds 127.0.0.1:port (0 for any free port) and serves until stop(). Throws BindError naming the role
    // ("merchant") and the address when the port cannot be bound, for example because it is taken, and
    // std::runtime_error when the server does not come up.
    void start(int port, std::string_view role);
    void stop();
    bool running() const { return fThread.joinable(); }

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
