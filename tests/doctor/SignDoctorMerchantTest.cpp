// Each signature fault of the sandbox's reference merchant, met as a merchant's developer meets it: the bench's
// requester sends a correctly signed Prepare, the faulty merchant refuses it and logs the digest it computed,
// and the doctor, given the request log's entry and that digest, names the very mistake.
#include "client/Signature.h"
#include "client/uJSONRequester.h"
#include "doctor/SignDoctor.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/doctor/DoctorRun.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

struct FaultCase {
    std::string fault;   // the merchant's fault, by the sandbox's name
    std::string verdict; // a part of the doctor's verdict
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.fault;
}

class SignDoctorAgainstAFaultyMerchant : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SignDoctorAgainstAFaultyMerchant, NamesTheMistakeFromTheRequestLogAndTheMerchantsDigest) {
    const sandbox::SandboxAccount account;
    auto settings = sandbox::sandboxMerchantSettings(account);
    ASSERT_TRUE(sandbox::switchMerchantFault(settings.faults, GetParam().fault));
    std::mutex mutex;
    std::vector<sandbox::SignatureRefusal> refusals;
    settings.onSignatureRefused = [&](const sandbox::SignatureRefusal& refusal) {
        const std::lock_guard lock(mutex);
        refusals.push_back(refusal);
    };
    sandbox::ReferenceMerchant merchant(std::move(settings));
    merchant.start();

    // The call as the window signs it, through the bench's own requester and its request log.
    const TempDir dir;
    RequesterSettings requesterSettings;
    requesterSettings.logDirectory = dir.path();
    TTovraRequester requester(std::move(requesterSettings));
    requester.SetUrlPrepare(merchant.prepareUrl());
    TTovraAPIParams call;
    call.tovra_trans_id = "500003";
    call.service_id = account.serviceId;
    call.merchant_trans_id = account.orderIdBase + "-4";
    call.amount = "12000";
    call.action = "0";
    call.error = "0";
    call.sign_time = "2026-12-20 10:00:00";
    call.tovra_paydoc_id = "7500003";
    call.secret_key = account.secretKey;
    call.sign_string = TTovraRequester::md5(signatureText(call));
    const TTovraJsonAnswer answer = requester.GetRequest(call);
    EXPECT_EQ(answer.error, "-103") << answer.json;
    merchant.stop();
    ASSERT_EQ(refusals.size(), 1u);

    std::string log;
    for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
        log += TempDir::read(file.path());
    }
    const DoctorRun run = runDoctor({"--input", "-", "--theirs", refusals[0].expected}, account.secretKey, log);

    EXPECT_EQ(run.exitCode, doctor::ExitCode::Differ) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, ::testing::StartsWith("Call:        a Prepare, from the request-log entry of "));
    EXPECT_THAT(run.out, HasSubstr(" in standard input, posted to " + merchant.prepareUrl() + "\n"));
    EXPECT_THAT(run.out, HasSubstr("MD5:         " + call.sign_string + "\n"));
    EXPECT_THAT(run.out, HasSubstr("(the call's sign_string: the same)"));
    EXPECT_THAT(run.out, HasSubstr("\nVerdict:     theirs differs" + GetParam().verdict));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SignDoctorAgainstAFaultyMerchant,
    ::testing::Values(
        FaultCase{"wrong-secret", ", and none of the "},
        FaultCase{"amount-decimal", "; it is reproduced by the amount with two decimals: \"12000.00\" for \"12000\" "
                                    "[amount-decimal]\n"},
        FaultCase{"form-encoded", "; it is reproduced by the values as the form carried them, not decoded: "
                                  "\"2026-12-20+10%3A00%3A00\" for \"2026-12-20 10:00:00\" [form-encoded]\n"},
        FaultCase{"upper-hex", "; it is reproduced by the digest in upper-case hex digits: "},
        FaultCase{"secret-newline", "; it is reproduced by the secret key followed by a line feed (as read from a "
                                    "file) [secret-newline]\n"},
        FaultCase{"no-sign-time", "; it is reproduced by sign_time left out [no-sign-time]\n"}),
    [](const ::testing::TestParamInfo<FaultCase>& param) {
        std::string name;
        for (const char c : param.param.fault) {
            name += c == '-' ? '_' : c;
        }
        return name;
    });

TEST(SignDoctorAgainstAFaultyMerchant, CoversEverySignatureFaultOfTheSandbox) {
    // The merchant's faults that sign in a wrong way are those whose names the table above lists: a new one
    // belongs there too.
    std::vector<std::string> signing;
    for (const sandbox::MerchantFaultName& fault : sandbox::merchantFaultNames()) {
        sandbox::MerchantFaults faults;
        faults.*fault.flag = true;
        const sandbox::ReferenceMerchant merchant([&] {
            auto settings = sandbox::sandboxMerchantSettings(sandbox::SandboxAccount{});
            settings.faults = faults;
            return settings;
        }());
        const sandbox::ReferenceMerchant correct(sandbox::sandboxMerchantSettings(sandbox::SandboxAccount{}));
        const std::string body = "tovra_trans_id=1&service_id=20117&merchant_trans_id=ORDER-4&merchant_prepare_id="
                                 "&amount=12000&action=0&sign_time=2026-12-20+10%3A00%3A00";
        if (merchant.expectedSignature(body) != correct.expectedSignature(body)) {
            signing.emplace_back(fault.name);
        }
    }
    EXPECT_EQ(signing, (std::vector<std::string>{"wrong-secret", "amount-decimal", "form-encoded", "upper-hex",
                                                 "secret-newline", "no-sign-time"}));
}

} // namespace
} // namespace tovra::test
