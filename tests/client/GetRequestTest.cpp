#include "tests/client/RequesterFixture.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace tovra::test {
namespace {

using testing::HasSubstr;

TTovraAPIParams prepareCall() {
    TTovraAPIParams params;
    params.tovra_trans_id = "a&b";
    params.service_id = "x=y";
    params.merchant_trans_id = "two words";
    params.merchant_prepare_id = "";
    params.amount = "1000.50";
    params.action = "0";
    params.error = "0";
    params.error_note = "Ок";
    params.sign_time = "2018-04-20 13:03:07";
    params.sign_string = "0123456789abcdef0123456789abcdef";
    params.tovra_paydoc_id = "7";
    params.secret_key = "never sent";
    return params;
}

class GetRequestWire : public RequesterFixture {
protected:
    void SetUp() override {
        const auto answer = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content("{\"error\":\"" + request.path.substr(1) + "\"}", "application/json");
        };
        server().Post("/prepare", answer);
        server().Post("/complete", answer);
        start();
        requester().SetUrlPrepare(loopback().url("/prepare"));
        requester().SetUrlComplite(loopback().url("/complete"));
    }
};

TEST_F(GetRequestWire, PrepareCallGoesOutAsTheElevenFieldFormInOrder) {
    const TTovraJsonAnswer answer = requester().GetRequest(prepareCall());

    EXPECT_EQ(answer.error, "prepare");
    const RecordedRequest request = loopback().lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.path, "/prepare");
    EXPECT_EQ(request.header("User-Agent"), "Mozilla/5.0 (Windows NT 6.1; rv:44.0) Gecko/20100101 Firefox/44.0");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, "tovra_trans_id=a%26b&service_id=x%3Dy&merchant_trans_id=two+words&merchant_prepare_id="
                            "&amount=1000.50&action=0&error=0&error_note=%D0%9E%D0%BA"
                            "&sign_time=2018-04-20+13%3A03%3A07&sign_string=0123456789abcdef0123456789abcdef"
                            "&tovra_paydoc_id=7");
}

TEST_F(GetRequestWire, LogListsTheFieldsUnencodedAndThenTheAnswer) {
    requester().GetRequest(prepareCall());

    EXPECT_EQ(log(), "2018.04.20 13:03:07|POST:" + loopback().url("/prepare") +
                         "tovra_trans_id=a&b\r\n"
                         "service_id=x=y\r\n"
                         "merchant_trans_id=two words\r\n"
                         "merchant_prepare_id=\r\n"
                         "amount=1000.50\r\n"
                         "action=0\r\n"
                         "error=0\r\n"
                         "error_note=Ок\r\n"
                         "sign_time=2018-04-20 13:03:07\r\n"
                         "sign_string=0123456789abcdef0123456789abcdef\r\n"
                         "tovra_paydoc_id=7\r\n"
                         "\r\n"
                         "2018.04.20 13:03:07|Response: {\"error\":\"prepare\"}\r\n");
    EXPECT_THAT(log(), testing::Not(HasSubstr("never sent")));
}

TEST_F(GetRequestWire, ActionChoosesTheAddressByItsLowEightBits) {
    for (const auto& [action, path] : {std::pair<const char*, const char*>{"0", "/prepare"},
                                       {"1", "/complete"},
                                       {"256", "/prepare"},
                                       {"+257", "/complete"},
                                       {"-255", "/complete"}}) {
        TTovraAPIParams params = prepareCall();
        params.action = action;
        requester().GetRequest(params);
        EXPECT_EQ(loopback().lastRequest().path, path) << "action " << action;
    }
}

TEST_F(GetRequestWire, ActionWithoutAnAddressReturnsAnEmptyAnswer) {
    TTovraAPIParams params = prepareCall();
    params.action = "2";

    const TTovraJsonAnswer answer = requester().GetRequest(params);

    EXPECT_EQ(answer.json, "");
    EXPECT_EQ(answer.error, "");
    EXPECT_TRUE(loopback().requests().empty());
    EXPECT_THAT(log(), HasSubstr("|Response Exception: The request has no address\r\n"));
}

TEST_F(GetRequestWire, ActionThatIsNoIntegerThrowsBeforeAnythingIsSentOrLogged) {
    for (const char* action : {"", "abc", "1.0", " 1", "1 ", "2147483648", "0x1"}) {
        TTovraAPIParams params = prepareCall();
        params.action = action;
        try {
            requester().GetRequest(params);
            ADD_FAILURE() << "no error for '" << action << "'";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "'" + std::string(action) + "' is not a valid integer value");
        }
    }
    EXPECT_TRUE(loopback().requests().empty());
    EXPECT_FALSE(std::filesystem::exists(logs().path() / "20180420.log"));
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the answer: body to the seven fields
// ---------------------------------------------------------------------------------------------------------------

struct AnswerCase {
    const char* name;
    int status;
    const char* body;
    TTovraJsonAnswer expected; // json is expected to be the body whenever the status is 200
};

void PrintTo(const AnswerCase& c, std::ostream* out) {
    *out << c.name;
}

class GetRequestAnswer : public RequesterFixture, public testing::WithParamInterface<AnswerCase> {};

TEST_P(GetRequestAnswer, ReadsTheSixFields) {
    const AnswerCase& c = GetParam();
    server().Post("/prepare", [&c](const httplib::Request&, httplib::Response& response) {
        response.status = c.status;
        response.set_content(c.body, "application/json");
    });
    start().SetUrlPrepare(loopback().url("/prepare"));

    const TTovraJsonAnswer answer = requester().GetRequest(prepareCall());

    EXPECT_EQ(answer.tovra_trans_id, c.expected.tovra_trans_id);
    EXPECT_EQ(answer.merchant_trans_id, c.expected.merchant_trans_id);
    EXPECT_EQ(answer.merchant_prepare_id, c.expected.merchant_prepare_id);
    EXPECT_EQ(answer.merchant_confirm_id, c.expected.merchant_confirm_id);
    EXPECT_EQ(answer.error, c.expected.error);
    EXPECT_EQ(answer.error_note, c.expected.error_note);
    EXPECT_EQ(answer.json, c.status == 200 ? c.body : "");
}

TTovraJsonAnswer fields(std::string tovra, std::string merchant, std::string prepare, std::string confirm,
                        std::string error, std::string note) {
    return {std::move(tovra),
            std::move(merchant),
            std::move(prepare),
            std::move(confirm),
            std::move(error),
            std::move(note),
            {}};
}

const AnswerCase kAnswers[] = {
    {"AllSixAsStrings", 200,
     R"({"tovra_trans_id":"t1","merchant_trans_id":"m1","merchant_prepare_id":"p1","merchant_confirm_id":"c1",)"
     R"("error":"0","error_note":"Success","extra":"ignored"})",
     fields("t1", "m1", "p1", "c1", "0", "Success")},
    {"NumberAndWordOnly", 200, R"({"error":-71,"error_note":"Ok"})", fields("", "", "", "", "-71", "Ok")},
    {"NumbersAsText", 200, R"({"merchant_prepare_id":123,"error":0})", fields("", "", "123", "", "0", "")},
    {"LargeAndFractionalNumbers", 200,
     R"({"tovra_trans_id":123456789012345,"merchant_trans_id":1.5,"merchant_prepare_id":1234567890123456789,)"
     R"("error":1e-6})",
     fields("123456789012345", "1.5", "1.23456789012346E18", "", "1E-6", "")},
    {"NullPrepareIdReadsEmptyAndGoesOn", 200, R"({"merchant_prepare_id":null,"error":0})",
     fields("", "", "", "", "0", "")},
    // The reading goes on past a null confirm id, so a correct Prepare answer still carries its error code.
    {"NullConfirmIdReadsEmptyAndGoesOn", 200, R"({"merchant_confirm_id":null,"error":0,"error_note":"Ok"})",
     fields("", "", "", "", "0", "Ok")},
    {"ObjectAndArrayReadEmpty", 200, R"({"merchant_confirm_id":{"a":1},"error":[1,2],"error_note":"n"})",
     fields("", "", "", "", "", "n")},
    {"BooleansAsWords", 200, R"({"error":true,"error_note":false})", fields("", "", "", "", "true", "false")},
    {"EscapesDecoded", 200, R"({"error_note":"\u041e\u043a \"q\"\n\\"})", fields("", "", "", "", "", "Ок \"q\"\n\\")},
    {"NamesMatchLetterCase", 200, R"({"Error":"-1","ERROR_NOTE":"x","error":"5"})", fields("", "", "", "", "5", "")},
    {"LastOfTwoSameNamesWins", 200, R"({"error":"1","error":"2"})", fields("", "", "", "", "2", "")},
    {"PlainWord", 200, "Hello", fields("", "", "", "", "", "")},
    {"EmptyBody", 200, "", fields("", "", "", "", "", "")},
    {"ArrayBody", 200, R"([{"error":0}])", fields("", "", "", "", "", "")},
    {"StringBody", 200, R"("error")", fields("", "", "", "", "", "")},
    {"TruncatedObject", 200, R"({"error":0,)", fields("", "", "", "", "", "")},
    {"CreatedIsNoSuccess", 201, R"({"error":0,"error_note":"Ok"})", fields("", "", "", "", "", "")},
    {"ServerErrorGivesNothing", 500, R"({"error":0})", fields("", "", "", "", "", "")},
};

INSTANTIATE_TEST_SUITE_P(Bodies, GetRequestAnswer, testing::ValuesIn(kAnswers), CaseName());

// A merchant framework that sends the payment system to its login page: the call fails, and the log says where to.
TEST_F(RequesterFixture, RedirectedCallGivesAnEmptyAnswerAndLogsWhereItPointed) {
    server().Post("/prepare", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "https://shop.test/login?next=%2Fprepare");
        response.set_content("<html>login</html>", "text/html; charset=utf-8");
    });
    start();
    requester().SetUrlPrepare(loopback().url("/prepare"));

    const TTovraJsonAnswer answer = requester().GetRequest(prepareCall());

    EXPECT_EQ(answer.json, "");
    EXPECT_EQ(answer.error, "");
    EXPECT_EQ(loopback().requests().size(), 1u);
    EXPECT_THAT(log(), testing::EndsWith("\r\n\r\n2018.04.20 13:03:07|Response: HTTP/1.1 302 Found\r\n"
                                         "Location: https://shop.test/login?next=%2Fprepare\r\n"
                                         "<html>login</html>\r\n"));
}

TEST_F(RequesterFixture, BodyThatIsNoObjectLeavesAMessageButNoLogEntry) {
    server().Post("/prepare", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("[1]", "application/json");
    });
    start().SetUrlPrepare(loopback().url("/prepare"));

    requester().GetRequest(prepareCall());

    EXPECT_EQ(requester().LastMessage(), "The answer is not a JSON object");
    EXPECT_THAT(log(), testing::EndsWith("|Response: [1]\r\n"));
}

} // namespace
} // namespace tovra::test
