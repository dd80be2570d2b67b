// The client's reading of an HTTP answer (status line, headers, body) through a real loopback exchange: a tiny
// server answers every request with the input's bytes as they stand and closes. Whatever they are, the exchange
// ends as data, never an exception: an answer with its status and status line, or a failure with its message; a
// payment call then gives fields of valid UTF-8, and the request log holds whole entries of valid UTF-8.
#include "client/detail/HttpClient.h"
#include "client/uJSONRequester.h"

#include "fuzz/FuzzSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using tovra::fuzz::broken;
using tovra::fuzz::isValidUtf8;

// Answers each connection with the bytes it is given: reads the request (its headers and a body of the length
// they give), writes the bytes, ends its side and waits briefly for the client to close.
class RawServer {
public:
    RawServer() {
        fListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fListener < 0 || ::bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fListener, 16) != 0 ||
            ::getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::abort();
        }
        fPort = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    int port() const { return fPort; }

    void answerWith(std::string bytes) {
        const std::lock_guard lock(fMutex);
        fAnswer = std::move(bytes);
    }

private:
    void serve() {
        for (;;) {
            const int connection = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                continue;
            }
            readRequest(connection);
            std::string answer;
            {
                const std::lock_guard lock(fMutex);
                answer = fAnswer;
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                const ssize_t wrote = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) {
                    break;
                }
                sent += static_cast<std::size_t>(wrote);
            }
            ::shutdown(connection, SHUT_WR);
            char drain[4096];
            pollfd wait{connection, POLLIN, 0};
            while (::poll(&wait, 1, 200) > 0 && ::recv(connection, drain, sizeof drain, 0) > 0) {
            }
            ::close(connection);
        }
    }

    static void readRequest(int connection) {
        std::string request;
        char buffer[4096];
        std::size_t end = std::string::npos;
        while ((end = request.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t body = 0;
        const std::size_t header = request.find("Content-Length: ");
        if (header != std::string::npos && header < end) {
            body = std::strtoul(request.c_str() + header + 16, nullptr, 10);
        }
        while (request.size() < end + 4 + body) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int fListener = -1;
    int fPort = 0;
    std::mutex fMutex;
    std::string fAnswer;
};

RawServer& server() {
    static RawServer made;
    return made;
}

std::string url(const char* path) {
    return "http://127.0.0.1:" + std::to_string(server().port()) + path;
}

const std::filesystem::path& logFolder() {
    return tovra::fuzz::scratchFolder("fuzz-http-answer");
}

std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::from_time_t(1524229387);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(tovra::fuzz::asText(data, size));
    server().answerWith(answer);

    tovra::HttpSettings settings;
    settings.connectTimeout = std::chrono::seconds(2);
    settings.exchangeTimeout = std::chrono::seconds(2);
    settings.maxBodyBytes = 64 * 1024;
    tovra::HttpClient client(settings);
    const tovra::HttpResult result = client.post(url("/prepare"), "a=1", "application/x-www-form-urlencoded");
    if (result.answered) {
        if (result.status < 100 || result.status > 999) {
            broken("an answer with a status outside 100 to 999", std::to_string(result.status));
        }
        if (result.body.size() > settings.maxBodyBytes) {
            broken("an answer's body over the cap", answer);
        }
        if (!result.message.empty() || result.cancelled) {
            broken("an answer that carries a failure", result.message);
        }
    } else if (result.message.empty()) {
        broken("a failure without its message", answer);
    }

    // The payment call as the window makes it, with its request log.
    const std::filesystem::path log = logFolder() / "20180420.log";
    std::filesystem::remove(log);
    tovra::RequesterSettings requesterSettings;
    requesterSettings.connectTimeout = settings.connectTimeout;
    requesterSettings.exchangeTimeout = settings.exchangeTimeout;
    requesterSettings.maxBodyBytes = settings.maxBodyBytes;
    requesterSettings.logDirectory = logFolder();
    requesterSettings.clock = fixedNow;
    bool lost = false;
    requesterSettings.onLogFailure = [&lost](const tovra::RequestLogFailure&) { lost = true; };
    tovra::TTovraRequester requester(std::move(requesterSettings));
    requester.SetUrlPrepare(url("/prepare"));
    tovra::TTovraAPIParams params;
    params.action = "0";
    params.tovra_trans_id = "1";
    const tovra::TTovraJsonAnswer read = requester.GetRequest(params);
    for (const std::string* field : {&read.tovra_trans_id, &read.merchant_trans_id, &read.merchant_prepare_id,
                                     &read.merchant_confirm_id, &read.error, &read.error_note, &read.json}) {
        if (!isValidUtf8(*field)) {
            broken("an answer field that is not UTF-8", *field);
        }
    }
    std::ifstream in(log, std::ios::binary);
    std::ostringstream logged;
    logged << in.rdbuf();
    const std::string entries = logged.str();
    if (lost || entries.rfind("2018.04.20 13:03:07|POST:", 0) != 0 || entries.size() < 2 ||
        entries.compare(entries.size() - 2, 2, "\r\n") != 0 || !isValidUtf8(entries)) {
        broken("the request log does not hold whole entries of UTF-8", entries);
    }
    return 0;
}
