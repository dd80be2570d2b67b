#include "client/uJSONRequester.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RequesterProbe.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using testing::StartsWith;

// An https server on 127.0.0.1 with a certificate made for the test. Declared before any requester so that it
// outlives the requester's open connections.
class Tls : public testing::Test {
protected:
    Tls() : fServer(fCertificate.makeServer()) {
        fServer.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure hello", "text/plain");
        });
        fServer.start();
    }

    TTovraJsonResponse get(const std::filesystem::path& trusted, const std::string& url) {
        RequesterSettings settings;
        settings.logDirectory = fDir.path();
        settings.caBundle = trusted.string();
        settings.connectTimeout = std::chrono::seconds(10);
        settings.exchangeTimeout = std::chrono::seconds(10);
        TTovraRequester requester(std::move(settings));
        TRequestOptions options;
        options.RORequestType = "GET";
        options.ROAction = 5;
        options.ROUrl = url;
        return RequesterProbe::execute(requester, options);
    }

    void expectRefused(const TTovraJsonResponse& response) {
        EXPECT_EQ(response.status, 0);
        EXPECT_FALSE(response.success);
        EXPECT_THAT(response.body, StartsWith("Response Exception: "));
        EXPECT_TRUE(fServer.requests().empty()) << "nothing may be sent over an unverified connection";
    }

    TempDir fDir;
    TestCertificate fCertificate{fDir, {"merchant.test"}, {"127.0.0.1"}};
    LoopbackServer fServer;
};

TEST_F(Tls, HttpsIsAcceptedWhenTheServersRootIsTrusted) {
    const TTovraJsonResponse response = get(fCertificate.caFile(), fServer.url("/hello"));

    EXPECT_TRUE(response.success) << response.body;
    EXPECT_EQ(response.body, "secure hello");
    EXPECT_EQ(fServer.lastRequest().path, "/hello");
}

TEST_F(Tls, CertificateFromAnUntrustedRootIsRefused) {
    const TestCertificate stranger(fDir, {"merchant.test"}, {"127.0.0.1"}, "stranger");

    expectRefused(get(stranger.caFile(), fServer.url("/hello")));
}

TEST_F(Tls, CertificateForAnotherHostIsRefused) {
    const TempDir otherDir;
    const TestCertificate otherName(otherDir, {"merchant.test"}, {});
    LoopbackServer misnamed(otherName.makeServer());
    misnamed.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("should not arrive", "text/plain");
    });
    misnamed.start();

    const TTovraJsonResponse response = get(otherName.caFile(), misnamed.url("/hello"));

    EXPECT_EQ(response.status, 0);
    EXPECT_THAT(response.body, StartsWith("Response Exception: "));
    EXPECT_TRUE(misnamed.requests().empty());
}

TEST_F(Tls, SchemeDecidesWhetherTheConnectionIsEncrypted) {
    LoopbackServer plain;
    plain.server().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("plain", "text/plain");
    });
    plain.start();

    // The scheme decides whether the connection is encrypted.
    EXPECT_EQ(get(fCertificate.caFile(), plain.url("/hello")).body, "plain");
    EXPECT_THAT(get(fCertificate.caFile(), "https://127.0.0.1:" + std::to_string(plain.port()) + "/hello").body,
                StartsWith("Response Exception: "));
    EXPECT_THAT(get(fCertificate.caFile(), "http://127.0.0.1:" + std::to_string(fServer.port()) + "/hello").body,
                StartsWith("Response Exception: "));
}

} // namespace
} // namespace tovra::test
