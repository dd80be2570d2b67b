#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovra::test {

// A plain-TCP HTTP server on 127.0.0.1 and a free port for watching requests arrive byte by byte, which an HTTP
// library hides. One thread reads every connection as soon as bytes come and notes, per connection, when its
// request had all but its last byte and when it was complete (from the headers and Content-Length); a complete
// request gets the server's one answer, after which the connection is closed.
class RawHttpServer {
public:
    using Time = std::chrono::steady_clock::time_point;

    struct Connection {
        std::string request;            // the bytes received, up to the first MiB
        std::size_t received = 0;       // every byte received
        std::size_t expected = 0;       // the request's length in bytes once its headers are in; 0 before
        std::optional<Time> allButLast; // when all of it but the last byte had come (noted by the read that did it)
        std::optional<Time> complete;   // when the last byte came
        // Whether the last byte came in a read of its own, after the one that brought the byte before it.
        bool lastByteAlone = false;
    };

    // answer: the bytes sent back for every complete request. receiveBuffer: when above 0, the receive buffer of
    // every connection in bytes (small, so that a sender whose bytes are not read soon has to wait).
    explicit RawHttpServer(std::string answer, int receiveBuffer = 0);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return fPort; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path = "/") const;

    // The connection accepted as number `index` (from 0) is not read until releaseHeld(), so that its sender's
    // bytes pile up. Call before the connections come.
    void holdReading(std::size_t index);
    void releaseHeld();

    // The connections so far, in the order they were accepted.
    std::vector<Connection> connections() const;
    // Waits until the condition holds for the connections or the time is up; gives whether it held.
    template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds atMost) const {
        std::unique_lock lock(fMutex);
        return fChanged.wait_for(lock, atMost, [&] { return condition(fConnections); });
    }

private:
    void serve();
    void wake();

    std::string fAnswer;
    int fListen = -1;
    int fWake[2] = {-1, -1};
    int fPort = 0;
    mutable std::mutex fMutex;
    mutable std::condition_variable fChanged;
    std::vector<Connection> fConnections;
    std::optional<std::size_t> fHeld;
    bool fStopping = false;
    std::thread fThread;
};

// A whole HTTP/1.1 answer with the status line, the content type and the body, for RawHttpServer to send.
std::string rawAnswer(const std::string& statusLine, const std::string& contentType, const std::string& body);

// The bytes of every request the server has received, in the order the connections came.
std::vector<std::string> receivedRequests(const RawHttpServer& server);

} // namespace tovra::test
