// The sandbox's two servers on the wire, through raw sockets on 127.0.0.1: bodies over their limit, and clients
// that trickle their request.

#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"

#include "tests/support/CaseName.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"
#include "tests/sandbox/RawConnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovra::sandbox {
namespace {

using test::answerBody;
using test::RawConnection;
using ::testing::HasSubstr;

std::size_t countAnswers(const std::string& received) {
    const std::regex statusLine("(^|\r\n)HTTP/1\\.[01] [0-9]{3} ");
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(received.begin(), received.end(), statusLine), std::sregex_iterator()));
}

// Both servers of the sandbox, each on a free port.
class SandboxServers : public ::testing::Test {
protected:
    SandboxServers() : keys(test::writeKeyFiles(keyDir)) {
        PaymentSystemSettings paymentSettings;
        paymentSettings.privateKeyFile = keys.privateKey;
        paymentSettings.catalogue = sandboxCatalogue();
        paymentSystem = std::make_unique<PaymentSystem>(std::move(paymentSettings));
        paymentSystem->start();
        merchant = std::make_unique<ReferenceMerchant>(sandboxMerchantSettings(SandboxAccount()));
        merchant->start();
    }

    int portOf(const std::string& server) const {
        return server == "payment system" ? paymentSystem->port() : merchant->port();
    }

    test::TempDir keyDir;
    test::KeyFiles keys;
    std::unique_ptr<PaymentSystem> paymentSystem;
    std::unique_ptr<ReferenceMerchant> merchant;
};

// ---------------------------------------------------------------------------------------------------------------
// A body over the limit gets one answer that says so, and the connection ends with it: nothing of the body, nor
// what follows it, is taken as another request.

struct OversizedBody {
    std::string name;
    std::string server; // "payment system" or "merchant"
    std::string path;
    std::size_t limit;
    bool chunked;
    std::string messageField;
    std::string message;
};

void PrintTo(const OversizedBody& c, std::ostream* os) {
    *os << c.name;
}

std::string oversizedRequest(const OversizedBody& c) {
    const std::string form = "param1=" + std::string(c.limit + 64 * 1024, 'A');
    // What a careless or hostile client sends after the body on the same connection.
    const std::string follower = "GET /xml/tovra_api_scenario2.xml HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::string request =
        "POST " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Content-Type: application/x-www-form-urlencoded\r\n";
    if (!c.chunked) {
        return request + "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form + follower;
    }
    request += "Transfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunk = 16 * 1024;
    for (std::size_t at = 0; at < form.size(); at += kChunk) {
        const std::string piece = form.substr(at, kChunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        request += size + piece + "\r\n";
    }
    // A chunked body can carry a whole request inside its data: it must never be answered.
    return request + "0\r\n\r\n" + follower;
}

class SandboxOversizedBody : public SandboxServers, public ::testing::WithParamInterface<OversizedBody> {};

TEST_P(SandboxOversizedBody, IsRefusedOnceAndTheConnectionCloses) {
    const OversizedBody& c = GetParam();
    RawConnection connection(portOf(c.server));
    const std::string request = oversizedRequest(c);
    // The server stops reading at the limit, so the rest goes from a thread of its own that gives up once the
    // connection is closed.
    std::thread sender([&] { static_cast<void>(connection.send(request)); });
    bool closed = false;
    const std::string received = connection.readToEnd(std::chrono::seconds(30), closed);
    sender.join();

    EXPECT_TRUE(closed) << "the connection stayed open after the refusal";
    EXPECT_EQ(countAnswers(received), 1U) << received.substr(0, 2000);
    EXPECT_THAT(received, ::testing::StartsWith("HTTP/1.1 413 "));
    EXPECT_THAT(received, HasSubstr("Connection: close\r\n"));
    const auto answer = nlohmann::json::parse(answerBody(received), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << received.substr(0, 2000);
    EXPECT_THAT(answer.value(c.messageField, ""), HasSubstr(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SandboxOversizedBody,
    ::testing::Values(
        OversizedBody{"ReportWithLength", "payment system", "/api/register", 1024 * 1024, false, "register_message",
                      "The request body is over the limit of 1048576 bytes"},
        OversizedBody{"ReportChunked", "payment system", "/api/register", 1024 * 1024, true, "register_message",
                      "The request body is over the limit of 1048576 bytes"},
        OversizedBody{"PrepareWithLength", "merchant", "/prepare", 1024 * 1024, false, "error_note", "body too large"},
        OversizedBody{"CompleteChunked", "merchant", "/complete", 1024 * 1024, true, "error_note", "body too large"}),
    test::CaseName());

// A chunked report within the limit is read as any other: only the size is refused.
TEST_F(SandboxServers, AChunkedReportWithinTheLimitIsRead) {
    RawConnection connection(paymentSystem->port());
    ASSERT_TRUE(connection.send("POST /api/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n"
                                "Connection: close\r\n\r\n"
                                "5\r\nparam\r\n4\r\n1=x&\r\n0\r\n\r\n"));
    bool closed = false;
    const std::string received = connection.readToEnd(std::chrono::seconds(30), closed);
    EXPECT_THAT(received, ::testing::StartsWith("HTTP/1.1 200 "));
    const auto answer = nlohmann::json::parse(answerBody(received), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << received;
    // param1 arrived; the report stops at the missing second one.
    EXPECT_THAT(answer.value("register_message", ""), HasSubstr("Parameter 1 (param1) could not be decrypted"));
}

// ---------------------------------------------------------------------------------------------------------------
// Clients that send their request a byte at a time hold only their own connection.

// One end of a TCP connection on this machine, as the kernel's table of sockets lists it.
struct SocketEnd {
    int localPort = 0;
    int remotePort = 0;
    unsigned long unacknowledged = 0; // sent, not yet acknowledged by the other end
    unsigned long unread = 0;         // received, not yet read by the program
};

std::vector<SocketEnd> tcpSocketEnds() {
    std::ifstream table("/proc/net/tcp");
    if (!table) {
        throw std::runtime_error("Cannot read /proc/net/tcp");
    }
    const auto port = [](const std::string& address) {
        return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    std::vector<SocketEnd> ends;
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const std::size_t colon = queues.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        ends.push_back({port(local), port(remote), std::stoul(queues.substr(0, colon), nullptr, 16),
                        std::stoul(queues.substr(colon + 1), nullptr, 16)});
    }
    return ends;
}

// Whether the end with these ports holds nothing the given measure counts; false when it is not listed.
bool isDrained(const std::vector<SocketEnd>& ends, int localPort, int remotePort, unsigned long SocketEnd::*measure) {
    return std::any_of(ends.begin(), ends.end(), [&](const SocketEnd& end) {
        return end.localPort == localPort && end.remotePort == remotePort && end.*measure == 0;
    });
}

// Waits until the server has taken up every client's connection and read all it was sent: first every client's
// bytes have reached the server's end (acknowledged), then none of them lies there unread. A connection the server
// has not accepted, or whose worker has not started, keeps its bytes unread.
bool serverHasReadEveryClient(int serverPort, const std::vector<int>& clientPorts, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto everyClient = [&](const std::vector<SocketEnd>& ends, bool serverSide) {
        return std::all_of(clientPorts.begin(), clientPorts.end(), [&](int client) {
            return serverSide ? isDrained(ends, serverPort, client, &SocketEnd::unread)
                              : isDrained(ends, client, serverPort, &SocketEnd::unacknowledged);
        });
    };
    bool delivered = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<SocketEnd> ends = tcpSocketEnds();
        // Judged on a later reading than delivery: within one reading, a server end listed before its bytes
        // arrived could pass for one that has read them.
        if (delivered && everyClient(ends, true)) {
            return true;
        }
        delivered = delivered || everyClient(ends, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(SandboxServers, AnswersANormalRequestWhileFiftyClientsTrickle) {
    constexpr int kTricklers = 50;
    for (const std::string server : {"payment system", "merchant"}) {
        SCOPED_TRACE(server);
        std::vector<std::unique_ptr<RawConnection>> tricklers;
        for (int i = 0; i < kTricklers; ++i) {
            tricklers.push_back(std::make_unique<RawConnection>(portOf(server)));
            ASSERT_TRUE(tricklers.back()->send("GET / HTTP/1.1\r\n"));
            // httplib listens with a backlog of five: a burst of connections would have some of them dropped and
            // retried a second later, and those would idle past the read timeout before they trickle.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::atomic<bool> done{false};
        // One header byte a second on every connection, well within the servers' read timeout, for as long as the
        // normal request takes.
        std::thread trickle([&] {
            while (!done) {
                for (auto& trickler : tricklers) {
                    static_cast<void>(trickler->send("X"));
                }
                for (int tick = 0; tick < 10 && !done; ++tick) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
        std::vector<int> ports;
        for (const auto& trickler : tricklers) {
            ports.push_back(trickler->localPort());
        }
        const bool takenUp = serverHasReadEveryClient(portOf(server), ports, std::chrono::seconds(30));
        if (!takenUp) {
            done = true;
            trickle.join();
            FAIL() << "the server did not take up every trickling client";
        }

        httplib::Client client("127.0.0.1", portOf(server));
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(10)); // generous: the point is an answer at all
        const auto answer = server == "payment system" ? client.Get("/xml/tovra_api_scenario2.xml")
                                                       : client.Post("/prepare", "", "application/json");
        done = true;
        trickle.join();

        ASSERT_TRUE(answer) << httplib::to_string(answer.error());
        EXPECT_EQ(answer->status, 200);
        int answered = 0;
        for (auto& trickler : tricklers) {
            answered += trickler->hasReceivedAnything() ? 1 : 0;
        }
        EXPECT_EQ(answered, 0) << "a client still sending its headers was answered";
    }
}

} // namespace
} // namespace tovra::sandbox
