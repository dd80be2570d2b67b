// The built tovra-sign-doctor as a user starts it: the key from the environment or a file, the call from a file.
#include "tests/doctor/DoctorRun.h"
#include "tests/support/Digest.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

const std::string kBody = "tovra_trans_id=500001&service_id=20117&merchant_trans_id=ORDER-4&merchant_prepare_id=17"
                          "&amount=12000&action=1&sign_time=2026-12-20+10%3A00%3A00\n";

std::string completeDigest(const std::string& secret) {
    return md5Hex("50000120117" + secret + "ORDER-417120001" + "2026-12-20 10:00:00");
}

class SignDoctorProgram : public ::testing::Test {
protected:
    ProgramResult start(const std::vector<std::string>& arguments, const std::string& key) {
        const ProgramResult result =
            runProgram(TOVRA_SIGN_DOCTOR_PROGRAM, arguments,
                       std::map<std::string, std::string>{{"TOVRA_SECRET_KEY", key}}, dir.path());
        expectNoPieceOfTheSecret(result.out, kDoctorSecret, "standard output");
        expectNoPieceOfTheSecret(result.err, kDoctorSecret, "standard error");
        return result;
    }

    TempDir dir;
};

TEST_F(SignDoctorProgram, TakesTheKeyFromTheEnvironmentAndTheCallFromAFile) {
    const std::string call = dir.write("call.txt", kBody).string();

    const ProgramResult match = start({"--input", call, "--theirs", completeDigest(kDoctorSecret)}, kDoctorSecret);
    EXPECT_EQ(match.exitCode, 0) << match.err;
    EXPECT_EQ(match.err, "");
    EXPECT_THAT(match.out, HasSubstr("Call:        a Complete, from the form body in " + call + "\n"));
    EXPECT_THAT(match.out, HasSubstr("Verdict:     the digests match\n"));

    const ProgramResult differ =
        start({"--input", call, "--theirs", completeDigest(kDoctorSecret + " ")}, kDoctorSecret);
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_THAT(differ.out, HasSubstr("[secret-space]\n"));
}

TEST_F(SignDoctorProgram, TakesTheKeyFromAFileWithoutTheEnvironmentsAndRefusesNoKey) {
    const std::string call = dir.write("call.txt", kBody).string();
    const std::string key = dir.write("key", kDoctorSecret + "\n").string();
    ::chmod(key.c_str(), 0600);

    const ProgramResult fromFile =
        start({"--input", call, "--secret-key-file", key, "--theirs", completeDigest(kDoctorSecret)}, "");
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(fromFile.err, "");

    const ProgramResult none = start({"--input", call}, "");
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "tovra-sign-doctor: no secret key: set TOVRA_SECRET_KEY or give --secret-key-file PATH\n");
}

TEST_F(SignDoctorProgram, WrongOptionsEndWithTwo) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--theirs", "abc"}, {"--no-such-option"}, {"--input"}}) {
        const ProgramResult result = start(arguments, kDoctorSecret);
        EXPECT_EQ(result.exitCode, 2) << arguments[0];
        EXPECT_THAT(result.err, HasSubstr(arguments[0])) << arguments[0];
        EXPECT_THAT(result.err, HasSubstr("Try 'tovra-sign-doctor --help'"));
    }
}

} // namespace
} // namespace tovra::test
