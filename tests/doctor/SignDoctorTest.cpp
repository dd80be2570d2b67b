// tovra-sign-doctor's logic run in the test's process: what it prints, its exit codes, and that no output holds
// the secret key (runDoctor checks every run for it).
#include "doctor/SignDoctor.h"

#include "client/Signature.h"
#include "client/uJSONRequester.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/doctor/DoctorRun.h"
#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A Prepare of the sandbox's order -4 by its fields.
const std::vector<std::string> kPrepare = {
    "--tovra-trans-id", "500001", "--service-id", "20117", "--merchant-trans-id", "ORDER-4",
    "--amount",         "12000",  "--action",     "0",     "--sign-time",         "2026-12-20 10:00:00"};

std::vector<std::string> prepareWith(std::vector<std::string> more) {
    std::vector<std::string> arguments = kPrepare;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::string prepareDigest(const std::string& secret = kDoctorSecret, const std::string& amount = "12000") {
    return md5Hex("50000120117" + secret + "ORDER-4" + amount + "0" + "2026-12-20 10:00:00");
}

TEST(SignDoctor, ShowsTheSignedTextPieceByPieceWithTheKeyMaskedAndItsDigest) {
    const DoctorRun run = runDoctor(kPrepare);
    EXPECT_EQ(run.exitCode, doctor::ExitCode::Match);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Call:        a Prepare, from the options\n"
                       "The signed text's pieces, in signing order:\n"
                       "  1  tovra_trans_id       \"500001\"\n"
                       "  2  service_id           \"20117\"\n"
                       "  3  secret_key           <secret key: 12 characters>\n"
                       "  4  merchant_trans_id    \"ORDER-4\"\n"
                       "  5  merchant_prepare_id  \"\"\n"
                       "  6  amount               \"12000\"\n"
                       "  7  action               \"0\"\n"
                       "  8  sign_time            \"2026-12-20 10:00:00\"\n"
                       "Signed text: 50000120117<secret key: 12 characters>ORDER-41200002026-12-20 10:00:00\n"
                       "MD5:         " +
                           prepareDigest() + "\n");
}

struct OutcomeCase {
    std::string name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string verdict; // a part of the verdict line
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class SignDoctorOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SignDoctorOutcome, EndsWithItsExitCodeAndSaysWhatReproducesTheirs) {
    const DoctorRun run = runDoctor(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr("\nVerdict:     " + GetParam().verdict));
}

INSTANTIATE_TEST_SUITE_P(
    Digests, SignDoctorOutcome,
    ::testing::Values(
        OutcomeCase{"TheSame", prepareWith({"--theirs", prepareDigest()}), 0, "the digests match\n"},
        OutcomeCase{"AmountWithDecimals", prepareWith({"--theirs", prepareDigest(kDoctorSecret, "12000.00")}), 1,
                    "theirs differs; it is reproduced by the amount with two decimals: \"12000.00\" for \"12000\" "
                    "[amount-decimal]\nTheir text:  50000120117<secret key: 12 characters>ORDER-412000.0002026-12-20 "
                    "10:00:00\n"},
        OutcomeCase{"SecretWithLineFeed", prepareWith({"--theirs", prepareDigest(kDoctorSecret + "\n")}), 1,
                    "theirs differs; it is reproduced by the secret key followed by a line feed (as read from a file) "
                    "[secret-newline]\nTheir text:  50000120117<secret key: 12 characters>\\nORDER-4"},
        OutcomeCase{"AnotherSecret", prepareWith({"--theirs", prepareDigest("another")}), 1,
                    "theirs differs, and none of the "}),
    test::CaseName());

struct UsageCase {
    std::string name;
    std::vector<std::string> arguments; // "DIR" stands for a folder of the test's, "KEY" for a key file in it
    bool withKey;
    std::string in;
    std::string message; // a part of what standard error says after "tovra-sign-doctor: "
    std::string keyFile = "";
};
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class SignDoctorUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(SignDoctorUsage, EndsWithTwoAndNamesWhatIsWrong) {
    TempDir dir;
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
        if (argument == "DIR") {
            argument = dir.path().string();
        } else if (argument == "KEY") {
            argument = dir.write("key", GetParam().keyFile).string();
            std::filesystem::permissions(argument, std::filesystem::perms::owner_read);
        }
    }
    const DoctorRun run =
        runDoctor(arguments, GetParam().withKey ? std::optional(kDoctorSecret) : std::nullopt, GetParam().in);
    EXPECT_EQ(run.exitCode, doctor::ExitCode::Usage);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("tovra-sign-doctor: "));
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Wrong, SignDoctorUsage,
    ::testing::Values(
        UsageCase{"TheirsOfOddLength", prepareWith({"--theirs", prepareDigest().substr(1)}), true, "",
                  "--theirs: \"" + prepareDigest().substr(1) + "\" is not an MD5 digest (32 hexadecimal digits)"},
        UsageCase{"TheirsNotHex", prepareWith({"--theirs", std::string(31, 'a') + "g"}), true, "",
                  "--theirs: \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaag\" is not an MD5 digest"},
        UsageCase{"UnknownOption", prepareWith({"--colour"}), true, "", "--colour"},
        UsageCase{"NoKey", kPrepare, false, "", "no secret key: set TOVRA_SECRET_KEY or give --secret-key-file"},
        UsageCase{"NoAmount",
                  {"--tovra-trans-id", "1", "--service-id", "2", "--merchant-trans-id", "3", "--action", "0",
                   "--sign-time", "2026-12-20 10:00:00"},
                  true,
                  "",
                  "no amount: give --amount or paste the call with --input"},
        UsageCase{"CompleteWithoutPrepareId",
                  {"--tovra-trans-id", "1", "--service-id", "2", "--merchant-trans-id", "3", "--amount", "4",
                   "--action", "1", "--sign-time", "2026-12-20 10:00:00"},
                  true,
                  "",
                  "no merchant_prepare_id: a Complete (action 1) signs the id its Prepare was answered with"},
        UsageCase{"PastedCallWithoutSignTime",
                  {"--input", "-"},
                  true,
                  "tovra_trans_id=1&service_id=2&merchant_trans_id=3&amount=4&action=0",
                  "no sign_time: give --sign-time (the pasted call has none)"},
        UsageCase{"InputMissing", prepareWith({"--input", "/nonexistent/call.txt"}), true, "",
                  "--input: cannot read /nonexistent/call.txt: No such file or directory"},
        UsageCase{"InputAFolder", prepareWith({"--input", "DIR"}), true, "", "is a folder"},
        UsageCase{"InputOfNoCall", {"--input", "-"}, true, "hello", "--input: the text is neither"},
        UsageCase{"KeyFileMissing", prepareWith({"--secret-key-file", "/nonexistent/key"}), true, "",
                  "--secret-key-file"},
        UsageCase{"KeyFileAFolder", prepareWith({"--secret-key-file", "DIR"}), true, "", "--secret-key-file"},
        UsageCase{"KeyFileWithAnEmptyFirstLine", prepareWith({"--secret-key-file", "KEY"}), true, "",
                  "--secret-key-file: the first line of ", "\n" + kDoctorSecret + "\n"}),
    test::CaseName());

TEST(SignDoctor, KeyFileOthersMayReadIsWarnedOfAndUsedWithItsLineEndDropped) {
    TempDir dir;
    const std::filesystem::path key = dir.write("key", kDoctorSecret + "\r\n");
    ::chmod(key.c_str(), 0644);

    const DoctorRun run = runDoctor(prepareWith({"--secret-key-file", key.string(), "--theirs", prepareDigest()}),
                                    std::optional<std::string>("the environment's key"));

    EXPECT_EQ(run.exitCode, doctor::ExitCode::Match) << run.err;
    EXPECT_THAT(run.err, StartsWith("tovra-sign-doctor: warning: --secret-key-file: permissions 0644 for "));
    EXPECT_THAT(run.out, HasSubstr("<secret key: 12 characters>"));
}

// A form body as the merchant received it, escapes in lower case and a hyphen escaped too, unlike the bench's
// encoding: the faulty merchant signs these very bytes, and the doctor finds it from the pasted body.
TEST(SignDoctor, PastedFormBodyIsDecodedAsTheMerchantDecodesItAndItsOwnBytesAreTried) {
    const std::string body = "tovra_trans_id=500001&service_id=20117&merchant_trans_id=ORDER%2d4"
                             "&merchant_prepare_id=&amount=12000&action=0&error=0&error_note=%d0%9e%d0%ba+50%25"
                             "&sign_time=2026-12-20+10%3a00%3a00&sign_string=0&tovra_paydoc_id=700001";
    sandbox::SandboxAccount account;
    account.secretKey = kDoctorSecret;
    auto settings = sandbox::sandboxMerchantSettings(account);
    ASSERT_TRUE(sandbox::switchMerchantFault(settings.faults, "form-encoded"));
    const sandbox::ReferenceMerchant merchant(std::move(settings));
    const std::string theirs = merchant.expectedSignature(body);

    const DoctorRun run = runDoctor({"--input", "-", "--theirs", theirs}, kDoctorSecret, body + "\n");

    EXPECT_EQ(run.exitCode, doctor::ExitCode::Differ);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr("Call:        a Prepare, from the form body in standard input\n"));
    EXPECT_THAT(run.out, HasSubstr("  4  merchant_trans_id    \"ORDER-4\"\n"));
    EXPECT_THAT(run.out, HasSubstr("  8  sign_time            \"2026-12-20 10:00:00\"\n"));
    EXPECT_THAT(run.out, HasSubstr("MD5:         " + prepareDigest() + "\n"));
    EXPECT_THAT(run.out, HasSubstr("Sent:        \"0\" (the call's sign_string differs"));
    EXPECT_THAT(run.out, HasSubstr("not decoded: \"ORDER%2d4\" for \"ORDER-4\" [form-encoded]\n"));
    EXPECT_THAT(run.out, HasSubstr("Their text:  50000120117<secret key: 12 characters>ORDER%2d4120000"
                                   "2026-12-20+10%3a00%3a00\n"));
}

TEST(SignDoctor, AnOptionReplacesThePastedFieldOfItsName) {
    const std::string body = "tovra_trans_id=500001&service_id=20117&merchant_trans_id=ORDER-4&amount=12000"
                             "&action=0&sign_time=2026-12-20+10%3A00%3A00&click=1";

    const DoctorRun run =
        runDoctor({"--input", "-", "--amount", "12000.00", "--theirs", prepareDigest(kDoctorSecret, "12000.00")},
                  kDoctorSecret, body);

    EXPECT_EQ(run.exitCode, doctor::ExitCode::Match) << run.out;
    EXPECT_THAT(run.out, HasSubstr("  6  amount               \"12000.00\"\n"));
    EXPECT_THAT(run.out, HasSubstr("Not signed:  \"click\" (no fields of a payment call)\n"));
}

// A day's log holds many calls: the last one of those the options name is diagnosed.
TEST(SignDoctor, FromAWholeLogTakesTheLastCallOfTheGivenIdAndActionOrTheOneTheirsFits) {
    const auto entry = [](const std::string& time, const std::string& id, const std::string& action,
                          const std::string& amount) {
        return "2026.12.20 " + time + "|POST:http://127.0.0.1:8089/" + (action == "0" ? "prepare" : "complete") +
               "tovra_trans_id=" + id + "\r\nservice_id=20117\r\nmerchant_trans_id=ORDER-4\r\n" +
               "merchant_prepare_id=" + (action == "0" ? "" : "17") + "\r\namount=" + amount + "\r\naction=" + action +
               "\r\nsign_time=2026-12-20 10:00:00\r\n\r\n2026.12.20 " + time + "|Response: {\"error\":-103}\r\n";
    };
    const std::string log = entry("10:00:00", "500001", "0", "11000") + entry("10:00:01", "500001", "0", "12000") +
                            entry("10:00:02", "500001", "1", "12000") + entry("10:00:03", "500002", "0", "13000");

    const DoctorRun run =
        runDoctor({"--input", "-", "--tovra-trans-id", "500001", "--action", "0", "--theirs", prepareDigest()},
                  kDoctorSecret, log);

    EXPECT_EQ(run.exitCode, doctor::ExitCode::Match) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Call:        a Prepare, from the request-log entry of 2026.12.20 10:00:01 in "
                                   "standard input (the last of 2), posted to http://127.0.0.1:8089/prepare\n"));

    const DoctorRun last = runDoctor({"--input", "-"}, kDoctorSecret, log);
    EXPECT_THAT(last.out, HasSubstr("entry of 2026.12.20 10:00:03 in standard input (the last of 4)"));

    // Without an id, the digest of a refused call chooses it: theirs, signed with the amount re-formatted, fits
    // only the call of 10:00:01.
    const DoctorRun fitted = runDoctor({"--input", "-", "--theirs", prepareDigest(kDoctorSecret, "12000.00")},
                                       kDoctorSecret, log);
    EXPECT_EQ(fitted.exitCode, doctor::ExitCode::Differ) << fitted.out << fitted.err;
    EXPECT_THAT(fitted.out, HasSubstr("entry of 2026.12.20 10:00:01 in standard input (of 4, the last that theirs "
                                      "fits), posted to http://127.0.0.1:8089/prepare\n"));
    EXPECT_THAT(fitted.out, HasSubstr("[amount-decimal]\n"));
    // Theirs that fits no call leaves the last one, as without it.
    const DoctorRun unfitted = runDoctor({"--input", "-", "--theirs", prepareDigest("another")}, kDoctorSecret, log);
    EXPECT_THAT(unfitted.out, HasSubstr("entry of 2026.12.20 10:00:03 in standard input (the last of 4)"));

    const DoctorRun none = runDoctor({"--input", "-", "--tovra-trans-id", "500009"}, kDoctorSecret, log);
    EXPECT_EQ(none.exitCode, doctor::ExitCode::Usage);
    EXPECT_EQ(none.err, "tovra-sign-doctor: --input: none of the 4 calls pasted has the tovra_trans_id and action "
                        "given\n");
}

// The key given by mistake where a value belongs: it is shown masked there too (runDoctor checks every output).
TEST(SignDoctor, AValueThatHoldsTheKeyShowsItMasked) {
    const DoctorRun asAField = runDoctor({"--tovra-trans-id", "500001", "--service-id", "20117", "--merchant-trans-id",
                                          "ORDER-" + kDoctorSecret, "--amount", "12000", "--action", "0", "--sign-time",
                                          "2026-12-20 10:00:00"});
    EXPECT_EQ(asAField.exitCode, doctor::ExitCode::Match);
    EXPECT_THAT(asAField.out, HasSubstr("  4  merchant_trans_id    \"ORDER-<secret key: 12 characters>\"\n"));

    const DoctorRun asTheirs = runDoctor(prepareWith({"--theirs", kDoctorSecret}));
    EXPECT_EQ(asTheirs.exitCode, doctor::ExitCode::Usage);
    EXPECT_THAT(asTheirs.err, HasSubstr("--theirs: \"<secret key: 12 characters>\" is not an MD5 digest"));

    // The key from a file is masked as well as the environment's.
    TempDir dir;
    const std::filesystem::path key = dir.write("key", "file-key-Wq8\n");
    ::chmod(key.c_str(), 0600);
    const DoctorRun fromFile =
        runDoctor(prepareWith({"--secret-key-file", key.string(), "--merchant-prepare-id", "file-key-Wq8"}));
    EXPECT_EQ(fromFile.exitCode, doctor::ExitCode::Match) << fromFile.err;
    EXPECT_THAT(fromFile.out, HasSubstr("  5  merchant_prepare_id  \"<secret key: 12 characters>\"\n"));
    EXPECT_EQ(fromFile.out.find("file-key-Wq8"), std::string::npos);
}

TEST(SignDoctor, HelpAndVersionEndWithZero) {
    const DoctorRun help = runDoctor({"--help"}, std::nullopt);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    for (const char* text :
         {"Usage: tovra-sign-doctor", "--input FILE", "--theirs HEX", "--secret-key-file", "--merchant-prepare-id",
          "TOVRA_SECRET_KEY", "<secret key: N characters>", "Exit status:", "2  a wrong option or value"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
    const DoctorRun version = runDoctor({"--version"}, std::nullopt);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, ::testing::MatchesRegex("tovra-sign-doctor [0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

} // namespace
} // namespace tovra::test
