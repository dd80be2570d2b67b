#pragma once

#include "client/uJSONRequester.h"
#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RequesterProbe.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tovra::test {

// A requester whose log goes to a fresh directory and whose clock stands still, and a loopback server for it to
// talk to. The server is declared first so that it outlives the requester and its open connections.
class RequesterFixture : public testing::Test {
protected:
    static constexpr std::time_t kNow = 1524229387; // 2018-04-20 13:03:07 UTC; the tests run with TZ=UTC

    RequesterSettings settings() const {
        RequesterSettings result;
        result.logDirectory = fLogs.path();
        result.clock = [] { return std::chrono::system_clock::from_time_t(kNow); };
        // A broken case fails in seconds rather than at the program's own minute.
        result.connectTimeout = std::chrono::seconds(10);
        result.exchangeTimeout = std::chrono::seconds(10);
        return result;
    }

    // Starts the server (register its handlers first) and makes the requester.
    TTovraRequester& start(RequesterSettings requesterSettings) {
        fServer.start();
        fRequester = std::make_unique<TTovraRequester>(std::move(requesterSettings));
        return *fRequester;
    }
    TTovraRequester& start() { return start(settings()); }

    TTovraJsonResponse execute(const TRequestOptions& options) { return RequesterProbe::execute(*fRequester, options); }

    // Ends the requester and then the server, before anything of the test's own that a handler uses goes out of
    // scope. The requester goes first: its kept-alive connection would hold the server's stop for seconds.
    void shutDown() {
        fRequester.reset();
        fServer.stop();
    }

    // Requests to an address of their own (action 5).
    static TRequestOptions getOf(std::string url) { return requestTo("GET", std::move(url)); }
    static TRequestOptions postOf(std::string url, std::string body) {
        TRequestOptions options = requestTo("POST", std::move(url));
        options.ROParams = std::move(body);
        return options;
    }
    // fields is not copied: it must outlive the exchange, as for the requester's own builders.
    static TRequestOptions formOf(std::string url, const std::vector<std::string>& fields) {
        TRequestOptions options = requestTo("POST", std::move(url));
        options.ROPostParams = &fields;
        return options;
    }
    static TRequestOptions formOf(std::string url, std::vector<std::string>&& fields) = delete;

    // Today's request log, whole.
    std::string log() const { return TempDir::read(fLogs.path() / "20180420.log"); }

    httplib::Server& server() { return fServer.server(); }
    LoopbackServer& loopback() { return fServer; }
    const TempDir& logs() const { return fLogs; }
    TTovraRequester& requester() { return *fRequester; }

private:
    static TRequestOptions requestTo(std::string type, std::string url) {
        TRequestOptions options;
        options.RORequestType = std::move(type);
        options.ROAction = 5;
        options.ROUrl = std::move(url);
        return options;
    }

    TempDir fLogs;
    LoopbackServer fServer;
    std::unique_ptr<TTovraRequester> fRequester;
};

} // namespace tovra::test
