#include "tests/support/RawHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tovra::test {
namespace {

constexpr std::size_t kKeptBytes = 1u << 20;

std::runtime_error systemError(const std::string& what) {
    return std::runtime_error("The raw loopback server " + what + ": " + std::strerror(errno));
}

// The request's whole length once its headers are in: the headers, the blank line and Content-Length bytes.
std::size_t requestLength(const std::string& received) {
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string::npos) {
        return 0;
    }
    std::size_t length = 0;
    std::size_t line = 0;
    while (line < end) {
        const std::size_t next = received.find("\r\n", line);
        const std::string_view header(received.data() + line, next - line);
        constexpr std::string_view name = "content-length:";
        if (header.size() > name.size()) {
            bool matches = true;
            for (std::size_t i = 0; i < name.size(); ++i) {
                const char c =
                    header[i] >= 'A' && header[i] <= 'Z' ? static_cast<char>(header[i] - 'A' + 'a') : header[i];
                matches = matches && c == name[i];
            }
            if (matches) {
                length = std::strtoull(std::string(header.substr(name.size())).c_str(), nullptr, 10);
            }
        }
        line = next + 2;
    }
    return end + 4 + length;
}

} // namespace

RawHttpServer::RawHttpServer(std::string answer, int receiveBuffer) : fAnswer(std::move(answer)) {
    fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fListen < 0) {
        throw systemError("could not make its socket");
    }
    // Accepted connections inherit the buffer size, which must be set before the connection is made.
    if (receiveBuffer > 0 && ::setsockopt(fListen, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) {
        throw systemError("could not set its receive buffer");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fListen, SOMAXCONN) != 0 ||
        ::getsockname(fListen, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fListen);
        throw systemError("could not listen on 127.0.0.1");
    }
    fPort = ntohs(address.sin_port);
    if (::pipe2(fWake, O_CLOEXEC) != 0) {
        ::close(fListen);
        throw systemError("could not make its wake-up pipe");
    }
    fThread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    {
        const std::lock_guard lock(fMutex);
        fStopping = true;
    }
    wake();
    fThread.join();
    ::close(fListen);
    ::close(fWake[0]);
    ::close(fWake[1]);
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(fPort) + std::string(path);
}

void RawHttpServer::holdReading(std::size_t index) {
    const std::lock_guard lock(fMutex);
    fHeld = index;
}

void RawHttpServer::releaseHeld() {
    {
        const std::lock_guard lock(fMutex);
        fHeld.reset();
    }
    wake();
}

std::vector<RawHttpServer::Connection> RawHttpServer::connections() const {
    const std::lock_guard lock(fMutex);
    return fConnections;
}

void RawHttpServer::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(fWake[1], &byte, 1);
}

void RawHttpServer::serve() {
    std::vector<int> sockets; // by accept order; -1 once closed
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::vector<pollfd> watched{{fWake[0], POLLIN, 0}, {fListen, POLLIN, 0}};
        std::vector<std::size_t> watchedConnection;
        {
            const std::lock_guard lock(fMutex);
            if (fStopping) {
                break;
            }
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                if (sockets[i] >= 0 && fHeld != i) {
                    watched.push_back({sockets[i], POLLIN, 0});
                    watchedConnection.push_back(i);
                }
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char drained[64];
            [[maybe_unused]] const ssize_t read = ::read(fWake[0], drained, sizeof drained);
        }
        if ((watched[1].revents & POLLIN) != 0) {
            const int accepted = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted >= 0) {
                sockets.push_back(accepted);
                const std::lock_guard lock(fMutex);
                fConnections.emplace_back();
            }
        }
        for (std::size_t w = 2; w < watched.size(); ++w) {
            if (watched[w].revents == 0) {
                continue;
            }
            const std::size_t index = watchedConnection[w - 2];
            const ssize_t got = ::recv(sockets[index], buffer.data(), buffer.size(), 0);
            const Time now = std::chrono::steady_clock::now();
            bool answer = false;
            {
                const std::lock_guard lock(fMutex);
                Connection& connection = fConnections[index];
                if (got > 0) {
                    const std::size_t before = connection.received;
                    connection.received += static_cast<std::size_t>(got);
                    if (connection.request.size() < kKeptBytes) {
                        connection.request.append(buffer.data(), std::min(static_cast<std::size_t>(got),
                                                                          kKeptBytes - connection.request.size()));
                    }
                    if (connection.expected == 0) {
                        connection.expected = requestLength(connection.request);
                    }
                    const std::size_t expected = connection.expected;
                    if (expected > 0 && !connection.allButLast && connection.received + 1 >= expected) {
                        connection.allButLast = now;
                    }
                    if (expected > 0 && !connection.complete && connection.received >= expected) {
                        connection.complete = now;
                        connection.lastByteAlone = before + 1 == expected;
                        answer = true;
                    }
                }
                fChanged.notify_all();
            }
            if (answer) {
                [[maybe_unused]] const ssize_t sent =
                    ::send(sockets[index], fAnswer.data(), fAnswer.size(), MSG_NOSIGNAL);
            }
            if (answer || got <= 0) {
                ::close(sockets[index]);
                sockets[index] = -1;
            }
        }
    }
    for (const int socket : sockets) {
        if (socket >= 0) {
            ::close(socket);
        }
    }
}

std::string rawAnswer(const std::string& statusLine, const std::string& contentType, const std::string& body) {
    return statusLine + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::vector<std::string> receivedRequests(const RawHttpServer& server) {
    std::vector<std::string> requests;
    for (const RawHttpServer::Connection& connection : server.connections()) {
        requests.push_back(connection.request);
    }
    return requests;
}

} // namespace tovra::test
