#pragma once

// The fuzz build's stand-in for the sandbox's ServerThread, found before the real one on the include path when
// sandbox/ReferenceMerchant.cpp is compiled into the merchant's fuzz target. The merchant registers its handlers
// on it as on the real one, but nothing listens: the target hands each request's bytes to httplib's request
// processing through a memory stream, so that a run does a thousand exchanges where a socket does a few dozen.
// It keeps the real class's interface as far as the merchant uses it.

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovra::sandbox {

class BindError : public std::runtime_error {
public:
    BindError(const std::string& message, const std::string& cause) : std::runtime_error(message), fCause(cause) {}
    const char* cause() const noexcept { return fCause.what(); }

private:
    std::runtime_error fCause;
};

// A connection that has one request to read and keeps whatever is written back.
class MemoryStream : public httplib::Stream {
public:
    explicit MemoryStream(std::string request) : fRequest(std::move(request)) {}

    bool is_readable() const override { return fRead < fRequest.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, std::size_t size) override {
        const std::size_t count = std::min(size, fRequest.size() - fRead);
        fRequest.copy(ptr, count, fRead);
        fRead += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char* ptr, std::size_t size) override {
        fWritten.append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 40000;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 8089;
    }
    socket_t socket() const override { return INVALID_SOCKET; }

    const std::string& written() const { return fWritten; }

private:
    std::string fRequest;
    std::size_t fRead = 0;
    std::string fWritten;
};

class InProcessServer : public httplib::Server {
public:
    // One request on a connection of its own, closed after the answer: the bytes written back.
    std::string exchange(std::string request) {
        MemoryStream stream(std::move(request));
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request&) {});
        return stream.written();
    }
};

class ServerThread {
public:
    ServerThread() { latest() = this; }
    ~ServerThread() {
        if (latest() == this) {
            latest() = nullptr;
        }
    }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    httplib::Server& http() { return fHttp; }
    InProcessServer& inProcess() { return fHttp; }

    static constexpr const char* kHost = "127.0.0.1";

    void start(int port, std::string_view) {
        fPort = port;
        fRunning = true;
    }
    void stop() { fRunning = false; }
    bool running() const { return fRunning; }
    int port() const { return fPort; }
    std::string url(std::string_view path) const { return "http://" + std::string(kHost) + std::string(path); }

    // The one made last, for the target to reach the merchant's server.
    static ServerThread*& latest() {
        static ServerThread* instance = nullptr;
        return instance;
    }

private:
    InProcessServer fHttp;
    bool fRunning = false;
    int fPort = 0;
};

} // namespace tovra::sandbox
