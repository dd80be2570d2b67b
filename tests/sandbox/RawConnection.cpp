#include "tests/sandbox/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <stdexcept>

namespace tovra::test {

RawConnection::RawConnection(int port) : fSocket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fSocket < 0 || connect(fSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fSocket >= 0) {
            close(fSocket);
        }
        throw std::runtime_error("Cannot connect to 127.0.0.1:" + std::to_string(port));
    }
}

RawConnection::~RawConnection() {
    close(fSocket);
}

int RawConnection::localPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("Cannot tell the connection's own port");
    }
    return ntohs(address.sin_port);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string RawConnection::readToEnd(std::chrono::seconds limit, bool& closed) {
    std::string received;
    closed = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fSocket, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return received;
        }
        char buffer[16384];
        const ssize_t n = recv(fSocket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true; // an orderly close, or a reset of a connection whose answer was read
            return received;
        }
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

bool RawConnection::hasReceivedAnything() {
    char byte = 0;
    return recv(fSocket, &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
}

std::string answerBody(const std::string& received) {
    const auto end = received.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : received.substr(end + 4);
}

int answerStatus(const std::string& received) {
    std::smatch match;
    if (!std::regex_search(received, match, std::regex("^HTTP/1\\.[01] ([0-9]{3}) "))) {
        return 0;
    }
    return std::stoi(match[1]);
}

} // namespace tovra::test
