// The curl command that repeats a call: its quoting read back by a real shell, and the bytes the curl program
// sends through that shell against the bytes of the original call.
#include "client/CurlCommand.h"
#include "client/uJSONRequester.h"

#include "tests/support/CaseName.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const std::filesystem::path shell = "/bin/sh";

struct QuotingCase {
    const char* name;
    std::string word;
};

void PrintTo(const QuotingCase& c, std::ostream* out) {
    *out << c.name;
}

class ShellQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(ShellQuoting, TheShellReadsTheWordBackUnchanged) {
    TempDir scratch;
    const ProgramResult result =
        runProgram(shell, {"-c", "printf '%s' " + shellQuoted(GetParam().word)}, {}, scratch.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, GetParam().word);
}

INSTANTIATE_TEST_SUITE_P(Words, ShellQuoting,
                         testing::Values(QuotingCase{"Plain", "tovra_trans_id=1&x=2"}, QuotingCase{"Blanks", "a b\tc"},
                                         QuotingCase{"SingleQuotes", "it's 'quoted'"},
                                         QuotingCase{"Substitutions", "$(echo no) `echo no` ${HOME} $HOME"},
                                         QuotingCase{"Globs", "* ? [a-z] ~"},
                                         QuotingCase{"Separators", "a; b | c && d > e < f"},
                                         QuotingCase{"LineBreaks", "first\nsecond\r\n"},
                                         QuotingCase{"Backslashes", "a\\b\\\\c\\'"},
                                         QuotingCase{"DoubleQuotes", "\"x\""}, QuotingCase{"LeadingDash", "-n"},
                                         QuotingCase{"Cyrillic", "Заметка №1"}, QuotingCase{"Empty", ""}),
                         CaseName());

TTovraAPIParams awkwardCall() {
    TTovraAPIParams call;
    call.tovra_trans_id = "T'1";
    call.service_id = "77";
    call.merchant_trans_id = "M $(id) `id` \"A\"&1";
    call.amount = "15000";
    call.action = "0";
    call.error = "0";
    call.error_note = "Заметка it's";
    call.sign_time = "2018-04-20 14:03:07";
    call.sign_string = "0123456789abcdef0123456789abcdef";
    call.tovra_paydoc_id = "@/etc/passwd";
    call.secret_key = "Zq7-secret-Kx9";
    return call;
}

// Also from a record without the request's headers, as tovra-run keeps them when it writes no archive.
TEST(CurlCommand, RepeatsThePaymentCallByteForByte) {
    for (const bool recordHeaders : {true, false}) {
        RawHttpServer merchant(rawAnswer("HTTP/1.1 200 OK", "application/json", R"({"error":0})"));
        TempDir logs;
        RequesterSettings settings;
        settings.logDirectory = logs.path();
        settings.recordRequestHeaders = recordHeaders;
        TTovraRequester requester(std::move(settings));
        // Brackets and quotes in the address are the merchant's own, not a pattern or the shell's.
        requester.SetUrlPrepare(merchant.url("/pay/[1]/it's?o={a}&b=$x"));
        requester.GetRequest(awkwardCall());
        const std::string command = curlCommand(requester.LastExchange());

        const ProgramResult result =
            runProgram(shell, {"-c", command}, {{"http_proxy", "http://127.0.0.1:9"}}, logs.path());
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
        const std::vector<std::string> received = receivedRequests(merchant);
        ASSERT_EQ(received.size(), 2u) << command;
        EXPECT_EQ(received[1], received[0]) << recordHeaders << " " << command;
        EXPECT_THAT(command, Not(HasSubstr("Zq7-secret-Kx9")));
        EXPECT_THAT(command, HasSubstr("sign_string=0123456789abcdef0123456789abcdef"));
    }
}

// A probe's calls: a form, a body with no Content-Type at all, and one of another type with awkward bytes, each
// repeated as the merchant received it.
TEST(CurlCommand, RepeatsAProbesCallByteForByte) {
    std::vector<ProbeCall> calls = {formCall("", {"tovra_trans_id=T'1", "amount=15000", "note=a&b=c"})};
    ProbeCall bare;
    bare.body = "tovra_trans_id=1&tovra_trans_id=2";
    bare.contentType = "";
    calls.push_back(bare);
    ProbeCall other;
    other.body = "{\"a\": \"$(id) `id` it's\"}\n\t@x";
    other.contentType = "application/json";
    calls.push_back(other);
    for (ProbeCall& call : calls) {
        RawHttpServer merchant(rawAnswer("HTTP/1.1 200 OK", "application/json", R"({"error":0})"));
        TempDir logs;
        RequesterSettings settings;
        settings.logDirectory = logs.path();
        TTovraRequester requester(std::move(settings));
        call.url = merchant.url("/complete");
        requester.PostProbe(call, std::chrono::seconds(5));
        const std::string command = curlCommand(call);

        const ProgramResult result =
            runProgram(shell, {"-c", command}, {{"http_proxy", "http://127.0.0.1:9"}}, logs.path());
        EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
        const std::vector<std::string> received = receivedRequests(merchant);
        ASSERT_EQ(received.size(), 2u) << command;
        EXPECT_EQ(received[1], received[0]) << command;
    }
}

TEST(CurlCommand, ABodyOfAnotherTypeAndAGetAreRepeatedToo) {
    HttpExchange post;
    post.method = "POST";
    post.url = "http://127.0.0.1:1/x";
    post.httpVersion = "HTTP/1.0";
    post.userAgent = "UA";
    post.requestBody = "raw body";
    EXPECT_EQ(curlCommand(post), "curl -q --noproxy '*' --globoff --http1.0 --user-agent UA --header Content-Type: "
                                 "--data-raw 'raw body' --url http://127.0.0.1:1/x");
    HttpExchange get;
    get.method = "GET";
    get.url = "http://127.0.0.1:1/catalogue.xml";
    get.httpVersion = "HTTP/1.1";
    EXPECT_EQ(curlCommand(get), "curl -q --noproxy '*' --globoff --http1.1 --url http://127.0.0.1:1/catalogue.xml");
    // Nothing to repeat: no address, or a body no argument can carry.
    EXPECT_EQ(curlCommand(HttpExchange{}), "");
    post.requestBody = std::string("a\0b", 3);
    EXPECT_EQ(curlCommand(post), "");
}

} // namespace
} // namespace tovra::test
