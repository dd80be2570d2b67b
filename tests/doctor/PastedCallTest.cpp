// A pasted call as the signature doctor reads it: a request-log entry as the requester writes it, or a form body
// decoded as the sandbox's merchant decodes it.
#include "doctor/PastedCall.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tovra::doctor {

bool operator==(const PastedField& a, const PastedField& b) {
    return a.name == b.name && a.value == b.value && a.wire == b.wire;
}

void PrintTo(const PastedField& field, std::ostream* os) {
    *os << field.name << "=" << test::quoted(field.value) << " (wire " << test::quoted(field.wire) << ")";
}

namespace {

using ::testing::HasSubstr;

// The request entry of a Prepare as the requester writes it (see the requester's own tests), CR LF throughout.
const std::string kLoggedPrepare = "2018.04.20 13:03:07|POST:http://127.0.0.1:8089/prepare"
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
                                   "\r\n";

const std::vector<PastedField> kLoggedFields = {
    {"tovra_trans_id", "a&b", "a%26b"},
    {"service_id", "x=y", "x%3Dy"},
    {"merchant_trans_id", "two words", "two+words"},
    {"merchant_prepare_id", "", ""},
    {"amount", "1000.50", "1000.50"},
    {"action", "0", "0"},
    {"error", "0", "0"},
    {"error_note", "Ок", "%D0%9E%D0%BA"},
    {"sign_time", "2018-04-20 13:03:07", "2018-04-20+13%3A03%3A07"},
    {"sign_string", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
    {"tovra_paydoc_id", "7", "7"},
};

std::string withLineFeedsOnly(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

struct ReadCase {
    std::string name;
    std::string text;
    PastedCall::Kind kind;
    std::string address;
    std::vector<PastedField> fields;
    std::vector<std::string> ignored = {};
};
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class PastedCallRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PastedCallRead, GivesTheFieldsAsTheMerchantReceivedThem) {
    const PastedCalls read = readPastedCalls(GetParam().text);
    ASSERT_EQ(read.calls.size(), 1u) << read.error;
    EXPECT_EQ(read.error, "");
    const PastedCall& call = read.calls[0];
    EXPECT_EQ(call.kind, GetParam().kind);
    EXPECT_EQ(call.address, GetParam().address);
    EXPECT_EQ(call.fields, GetParam().fields);
    EXPECT_EQ(call.ignored, GetParam().ignored);
}

const auto kLog = PastedCall::Kind::RequestLogEntry;
const auto kForm = PastedCall::Kind::FormBody;

INSTANTIATE_TEST_SUITE_P(
    Texts, PastedCallRead,
    ::testing::Values(ReadCase{"LogEntryAsWritten", kLoggedPrepare, kLog, "http://127.0.0.1:8089/prepare",
                               kLoggedFields},
                      ReadCase{"LogEntryPastedWithLineFeeds", withLineFeedsOnly(kLoggedPrepare), kLog,
                               "http://127.0.0.1:8089/prepare", kLoggedFields},
                      // A whole day's log: the first request entry is the call, whatever comes before and after it.
                      ReadCase{"WholeLog",
                               "2018.04.20 13:03:06|GET:http://127.0.0.1:8088/xml/tovra_api_scenario2.xml\r\n"
                               "2018.04.20 13:03:06|Response: <tovra_api/>\r\n" +
                                   kLoggedPrepare + "2018.04.20 13:03:07|Response: {\"error\":-103}\r\n",
                               kLog, "http://127.0.0.1:8089/prepare", kLoggedFields},
                      ReadCase{"LogEntryWithoutItsStamp",
                               "POST:https://shop.example/pay?x=1tovra_trans_id=9\namount=5\n",
                               kLog,
                               "https://shop.example/pay?x=1",
                               {{"tovra_trans_id", "9", "9"}, {"amount", "5", "5"}}},
                      // A value with a line break is logged as it is: the line that names no field continues it.
                      ReadCase{"ValueOverTwoLines",
                               "2018.04.20 13:03:07|POST:http://h/prepare"
                               "tovra_trans_id=1\r\nerror_note=first\r\nsecond=half\nthird\r\namount=2\r\n\r\n",
                               kLog,
                               "http://h/prepare",
                               {{"tovra_trans_id", "1", "1"},
                                {"error_note", "first\r\nsecond=half\nthird", "first%0D%0Asecond%3Dhalf%0Athird"},
                                {"amount", "2", "2"}}},
                      ReadCase{"FormBodyWithEscapesAndPlus",
                               "tovra_trans_id=500001&merchant_trans_id=ORDER%2d4&sign_time=2026-12-20+10%3A00%3a00"
                               "&error_note=%D0%9E%D0%BA+%26+50%25&amount=12000",
                               kForm,
                               "",
                               {{"tovra_trans_id", "500001", "500001"},
                                {"merchant_trans_id", "ORDER-4", "ORDER%2d4"},
                                {"sign_time", "2026-12-20 10:00:00", "2026-12-20+10%3A00%3a00"},
                                {"error_note", "Ок & 50%", "%D0%9E%D0%BA+%26+50%25"},
                                {"amount", "12000", "12000"}}},
                      ReadCase{"FormBodyAsAQueryWithItsLineEnd",
                               "?amount=1%2C5&action=0\r\n",
                               kForm,
                               "",
                               {{"amount", "1,5", "1%2C5"}, {"action", "0", "0"}}},
                      ReadCase{"FormBodyWithOtherPairs",
                               "click=1&amount=7&utm_source=mail",
                               kForm,
                               "",
                               {{"amount", "7", "7"}},
                               {"click", "utm_source"}},
                      ReadCase{"BrokenEscapeStaysAsTheMerchantKeepsIt",
                               "amount=%zz&action=%4",
                               kForm,
                               "",
                               {{"amount", "%zz", "%zz"}, {"action", "%4", "%4"}}}),
    test::CaseName());

struct RefusedCase {
    std::string name;
    std::string text;
    std::string why; // a part of the message
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class PastedCallRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(PastedCallRefused, SaysWhyInOneLine) {
    const PastedCalls read = readPastedCalls(GetParam().text);
    EXPECT_TRUE(read.calls.empty());
    EXPECT_THAT(read.error, HasSubstr(GetParam().why));
    EXPECT_EQ(read.error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PastedCallRefused,
    ::testing::Values(
        RefusedCase{"Empty", "", "empty"}, RefusedCase{"Blank", " \r\n\t\n", "empty"},
        RefusedCase{"TooLarge", "amount=" + std::string(maxPastedBytes, '1'), "larger than 16 MiB"},
        RefusedCase{"OnlyADownload",
                    "2018.04.20 13:03:06|GET:http://127.0.0.1:8088/xml\r\n2018.04.20 13:03:06|Response: <a/>\r\n",
                    "no POST entry"},
        RefusedCase{"TheReport", "2018.04.20 13:03:06|POST:http://127.0.0.1:8088/regparam1=x\r\nparam2=y\r\n\r\n",
                    "no payment call"},
        RefusedCase{"FieldTwiceInTheLog",
                    "2018.04.20 13:03:07|POST:http://h/ptovra_trans_id=1\r\namount=1\r\namount=2\r\n\r\n",
                    "amount is given twice"},
        RefusedCase{"FieldTwiceInTheForm", "amount=1&action=0&amount=1", "amount is given twice"},
        RefusedCase{"SeveralLinesThatAreNoLog", "amount=1\naction=0\n", "several"},
        RefusedCase{"NoCallAtAll", "hello world", "neither a request-log entry"},
        RefusedCase{"OnlyOtherPairs", "a=1&b=2", "neither a request-log entry"}),
    test::CaseName());

TEST(PastedCall, FieldNamesAreTheElevenOfTheWire) {
    EXPECT_EQ(paymentFieldNames().size(), 11u);
    EXPECT_EQ(paymentFieldNames().front(), "tovra_trans_id");
    EXPECT_EQ(paymentFieldNames().back(), "tovra_paydoc_id");
    const PastedCalls read = readPastedCalls(kLoggedPrepare);
    ASSERT_EQ(read.calls.size(), 1u);
    ASSERT_NE(read.calls[0].field("amount"), nullptr);
    EXPECT_EQ(read.calls[0].field("amount")->value, "1000.50");
    EXPECT_EQ(read.calls[0].field("secret_key"), nullptr);
    EXPECT_EQ(read.calls[0].stamp, "2018.04.20 13:03:07");
}

TEST(PastedCall, AWholeLogGivesEveryPaymentCallInOrderAndLeavesOutWhatIsNone) {
    const std::string log = kLoggedPrepare + "2018.04.20 13:03:07|Response: {\"error\":0}\r\n" +
                            "2018.04.20 13:03:08|POST:http://h/completetovra_trans_id=a&b\r\naction=1\r\n\r\n" +
                            // A malformed probe's call, a field twice: no call to diagnose.
                            "2018.04.20 13:03:09|POST:http://h/completetovra_trans_id=1\r\naction=1\r\naction=1\r\n" +
                            "2018.04.20 13:03:10|POST:http://h/completetovra_trans_id=9\r\naction=1\r\n";
    const PastedCalls read = readPastedCalls(log);
    ASSERT_EQ(read.calls.size(), 3u) << read.error;
    EXPECT_EQ(read.calls[0].fields, kLoggedFields);
    EXPECT_EQ(read.calls[1].stamp, "2018.04.20 13:03:08");
    EXPECT_EQ(read.calls[1].address, "http://h/complete");
    EXPECT_EQ(read.calls[1].fields,
              (std::vector<PastedField>{{"tovra_trans_id", "a&b", "a%26b"}, {"action", "1", "1"}}));
    EXPECT_EQ(read.calls[2].stamp, "2018.04.20 13:03:10");
    EXPECT_EQ(read.calls[2].field("tovra_trans_id")->value, "9");
}

} // namespace
} // namespace tovra::doctor
