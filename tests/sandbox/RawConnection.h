#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tovra::test {

// A TCP connection to 127.0.0.1, closed on destruction: for requests that no HTTP client would send, or sends
// timed byte by byte.
class RawConnection {
public:
    // Throws std::runtime_error when nobody listens on the port.
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends as much as the peer takes; false once it refuses more (it closed the connection).
    bool send(std::string_view bytes);

    // Everything the peer sends until it closes the connection; closed says whether it did within the limit.
    std::string readToEnd(std::chrono::seconds limit, bool& closed);

    // Whether anything at all has arrived, without waiting.
    bool hasReceivedAnything();

    // The connection's own port on 127.0.0.1.
    int localPort() const;

private:
    int fSocket;
};

// The body of the first HTTP answer in what a connection received (empty when there is no whole header).
std::string answerBody(const std::string& received);

// The status code of the first HTTP answer, or 0 when it has no status line.
int answerStatus(const std::string& received);

} // namespace tovra::test
