#include "client/uJSONRequester.h"

#include "tests/support/CaseName.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPath = "/api/register";

// Looks like the Base64 of a 2048-bit RSA block as the cipher frames it: 344 characters with "+", "/" and "=" in
// lines of 64, each ended by a line feed, 350 characters in all.
std::string base64Block(int seed) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    for (int i = 0; i < 342; ++i) {
        plain += alphabet[static_cast<std::size_t>(i * 7 + seed * 13) % alphabet.size()];
    }
    plain += "==";
    std::string framed;
    for (std::size_t i = 0; i < plain.size(); i += 64) {
        framed += plain.substr(i, 64) + "\n";
    }
    return framed;
}

class RegisterMerchantTest : public ::testing::Test {
protected:
    RegisterMerchantTest() {
        RequesterSettings settings;
        settings.logDirectory = logs.path();
        requester = std::make_unique<TTovraRequester>(std::move(settings));
    }

    TTovraAPIRegisterMerchant report(std::string url_reg) const {
        return {base64Block(1), base64Block(2), base64Block(3), base64Block(4), base64Block(5), std::move(url_reg)};
    }

    TempDir logs;
    LoopbackServer server;
    std::unique_ptr<TTovraRequester> requester;
};

TEST_F(RegisterMerchantTest, FiveValuesReachTheServerUnchangedAfterFormDecoding) {
    std::mutex mutex;
    std::array<std::string, 5> received;
    server.server().Post(kPath, [&](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < received.size(); ++i) {
            received[i] = request.get_param_value(("param" + std::to_string(i + 1)).c_str());
        }
        response.set_content(R"({"register_status":"0","register_message":"ok"})", "application/json");
    });
    server.start();
    const TTovraAPIRegisterMerchant sent = report(server.url(kPath));
    ASSERT_EQ(sent.url_prepare.size(), 350u);
    ASSERT_EQ(std::count(sent.url_prepare.begin(), sent.url_prepare.end(), '\n'), 6);

    const TTovraJsonRegisterAnswer answer = requester->RegisterMerchant(sent);

    EXPECT_EQ(answer.register_status, "0");
    const std::lock_guard lock(mutex);
    EXPECT_EQ(received,
              (std::array{sent.url_prepare, sent.url_complete, sent.service_id, sent.merchant_user_id, sent.sign}));
    const RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_THAT(request.header("Content-Type"), HasSubstr("application/x-www-form-urlencoded"));
    // On the wire: the five names in order, the framing characters percent-encoded, nothing raw.
    const std::string& body = request.body;
    EXPECT_EQ(body.rfind("param1=", 0), 0u) << body;
    EXPECT_LT(body.find("&param2="), body.find("&param3="));
    EXPECT_LT(body.find("&param3="), body.find("&param4="));
    EXPECT_LT(body.find("&param4="), body.find("&param5="));
    EXPECT_THAT(body, HasSubstr("%0A"));
    EXPECT_THAT(body, HasSubstr("%2B"));
    EXPECT_THAT(body, HasSubstr("%2F"));
    EXPECT_THAT(body, HasSubstr("%3D"));
    EXPECT_EQ(body.find_first_of("\n+/"), std::string::npos) << body;
}

// The endpoint's answer and what the report action gets back from it.
struct AnswerCase {
    std::string name;
    int status;
    std::string body;
    std::string register_status;
    std::string register_message;
    bool keepsBody;      // json holds the body as received
    bool recordsFailure; // the requester's last message describes an unreadable answer
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class RegisterAnswer : public RegisterMerchantTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(RegisterAnswer, ReadsStatusAndMessageAsTexts) {
    const AnswerCase& c = GetParam();
    server.server().Post(kPath, [&c](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_content(c.body, "application/json");
    });
    server.start();

    TTovraJsonRegisterAnswer answer;
    EXPECT_NO_THROW(answer = requester->RegisterMerchant(report(server.url(kPath))));

    EXPECT_EQ(answer.register_status, c.register_status);
    EXPECT_EQ(answer.register_message, c.register_message);
    EXPECT_EQ(answer.json, c.keepsBody ? c.body : std::string());
    if (c.recordsFailure) {
        EXPECT_THAT(requester->LastMessage(), HasSubstr("report answer"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RegisterAnswer,
    ::testing::Values(
        AnswerCase{"NumberZero", 200, R"({"register_status":0,"register_message":"ok"})", "0", "ok", true, false},
        AnswerCase{"StringZeroAlone", 200, R"({"register_status":"0"})", "0", "", true, false},
        AnswerCase{"RefusedWithMessage", 200,
                   R"({"register_message":"Подпись не совпала","register_status":"1","extra":[1]})", "1",
                   "Подпись не совпала", true, false},
        AnswerCase{"NoMembers", 200, R"({"status":"0"})", "", "", true, false},
        AnswerCase{"ServerError", 500, R"({"register_status":"0","register_message":"ok"})", "", "", false, false},
        AnswerCase{"Created", 201, R"({"register_status":"0","register_message":"ok"})", "", "", false, false},
        AnswerCase{"NotJson", 200, "<html>Service unavailable</html>", "", "", true, true},
        AnswerCase{"JsonArray", 200, R"([{"register_status":"0"}])", "", "", true, true},
        AnswerCase{"TruncatedJson", 200, R"({"register_status":"0","register_mess)", "", "", true, true}),
    CaseName());

TEST_F(RegisterMerchantTest, EmptyReportAddressFailsWithoutSending) {
    server.start();

    TTovraJsonRegisterAnswer answer;
    EXPECT_NO_THROW(answer = requester->RegisterMerchant(report("")));

    EXPECT_EQ(answer.register_status, "");
    EXPECT_EQ(answer.register_message, "");
    EXPECT_EQ(answer.json, "");
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace tovra::test
