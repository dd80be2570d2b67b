#include "sandbox/PaymentSystem.h"

#include "client/CatalogueDocument.h"
#include "client/uJSONRequester.h"
#include "tests/support/CaseName.h"
#include "tests/support/CatalogueRecords.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/PaymentSystemProbe.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;

TTovraScenarioList twoScenarios() {
    return TTovraScenarioList{"3", "", "", {sampleScenario(1), sampleScenario(2)}};
}

class PaymentSystemTest : public ::testing::Test {
protected:
    PaymentSystemTest() : keys(writeKeyFiles(keyDir)) {
        sandbox::PaymentSystemSettings settings;
        settings.privateKeyFile = keys.privateKey;
        settings.catalogue = twoScenarios();
        system = std::make_unique<sandbox::PaymentSystem>(std::move(settings));
        system->start();
        RequesterSettings requesterSettings;
        requesterSettings.catalogueUrl = system->catalogueUrl();
        requesterSettings.logDirectory = logs.path();
        requester = std::make_unique<TTovraRequester>(std::move(requesterSettings));
    }

    TempDir keyDir;
    TempDir logs;
    KeyFiles keys;
    std::unique_ptr<sandbox::PaymentSystem> system;
    std::unique_ptr<TTovraRequester> requester;
};

TEST_F(PaymentSystemTest, ServesACatalogueThatLoadsAndPassesTheIntegrityCheck) {
    TTovraScenarioList list;
    requester->LoadScenario(list);

    EXPECT_EQ(list.version, "3");
    EXPECT_EQ(scenarioFields(list.items), scenarioFields(twoScenarios().items));
    EXPECT_EQ(list.url_reg, system->reportUrl()) << "an empty report address becomes the server's own";
    EXPECT_EQ(publicDecrypt(keys.publicKey, list.sign), TTovraRequester::md5(catalogueIntegrityText(list)));
}

TEST_F(PaymentSystemTest, CatalogueIsServedAsUtf8Xml) {
    httplib::Client client("127.0.0.1", system->port());
    const auto result = client.Get("/xml/tovra_api_scenario2.xml");

    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/xml; charset=utf-8");
}

TEST_F(PaymentSystemTest, ServesWhatWasSetLast) {
    TTovraScenarioList replaced{"4", "", "http://127.0.0.1:1/elsewhere", {sampleScenario(7)}};
    system->setCatalogue(replaced);
    TTovraScenarioList list;
    requester->LoadScenario(list);
    EXPECT_EQ(list.version, "4");
    EXPECT_EQ(list.url_reg, "http://127.0.0.1:1/elsewhere");
    EXPECT_EQ(scenarioFields(list.items), scenarioFields(replaced.items));

    sandbox::PaymentSystemProbe::serveCatalogueBody(
        *system, "<tovra_api><version>5</version><scenario><scenario_id>1</scenario_id></scenario>"
                 "</tovra_api>");
    TTovraScenarioList broken;
    EXPECT_THROW(requester->LoadScenario(broken), CatalogueError);

    system->setCatalogue(twoScenarios());
    TTovraScenarioList again;
    requester->LoadScenario(again);
    EXPECT_EQ(again.items.size(), 2u);
}

TEST_F(PaymentSystemTest, PortInUseIsRefusedClearly) {
    sandbox::PaymentSystemSettings settings;
    settings.port = system->port();
    settings.privateKeyFile = keys.privateKey;
    sandbox::PaymentSystem second(std::move(settings));

    try {
        second.start();
        ADD_FAILURE() << "a second server bound the same port";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Port " + std::to_string(system->port()) + " on 127.0.0.1"));
        EXPECT_THAT(error.what(), HasSubstr("already in use"));
    }
}

TEST_F(PaymentSystemTest, ServesTheLoopbackAddressOnly) {
    sandbox::PaymentSystemSettings settings;
    settings.host = "0.0.0.0";
    settings.privateKeyFile = keys.privateKey;
    sandbox::PaymentSystem exposed(std::move(settings));

    EXPECT_THAT([&exposed] { exposed.start(); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("127.0.0.1 only, not on 0.0.0.0")));
    EXPECT_EQ(exposed.port(), 0) << "nothing was bound";
}

// A report as the bench builds it, then spoilt in one way.
struct ReportCase {
    std::string name;
    std::function<void(TTovraAPIRegisterMerchant&, const KeyFiles& keys, const KeyFiles& otherKeys)> spoil;
    std::string status;
    std::string messagePart;
};

void PrintTo(const ReportCase& c, std::ostream* out) {
    *out << c.name;
}

class ReportRegistration : public PaymentSystemTest, public ::testing::WithParamInterface<ReportCase> {};

constexpr const char* kPrepare = "https://shop.example/tovra/prepare?x=1&y=2";
constexpr const char* kComplete = "https://shop.example/tovra/complete";
constexpr const char* kService = "1337";
constexpr const char* kUser = "4242";

TEST_P(ReportRegistration, JudgesTheDecryptedValuesAndTheirDigest) {
    const ReportCase& c = GetParam();
    const KeyFiles otherKeys = writeKeyFiles(keyDir, 2048, 1, "other");
    TTovraAPIRegisterMerchant report{
        publicEncrypt(keys.publicKey, kPrepare),
        publicEncrypt(keys.publicKey, kComplete),
        publicEncrypt(keys.publicKey, kService),
        publicEncrypt(keys.publicKey, kUser),
        publicEncrypt(keys.publicKey, TTovraRequester::md5(std::string(kUser) + kService + kComplete + kPrepare)),
        system->reportUrl(),
    };
    if (c.spoil) {
        c.spoil(report, keys, otherKeys);
    }

    const TTovraJsonRegisterAnswer answer = requester->RegisterMerchant(report);

    EXPECT_EQ(answer.register_status, c.status);
    EXPECT_THAT(answer.register_message, HasSubstr(c.messagePart));
    const auto reports = system->reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].register_status, c.status);
    EXPECT_EQ(reports[0].register_message, answer.register_message);
    EXPECT_EQ(reports[0].signMatches, c.status == "0");
    if (c.status == "0") {
        EXPECT_EQ(reports[0].url_prepare, kPrepare);
        EXPECT_EQ(reports[0].url_complete, kComplete);
        EXPECT_EQ(reports[0].service_id, kService);
        EXPECT_EQ(reports[0].merchant_user_id, kUser);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ReportRegistration,
    ::testing::Values(
        ReportCase{"Genuine", nullptr, "0", "registered"},
        ReportCase{"DigestOverOtherValues",
                   [](auto& r, const KeyFiles& k, const KeyFiles&) {
                       r.sign =
                           publicEncrypt(k.publicKey, TTovraRequester::md5(std::string(kUser) + kService + kComplete));
                   },
                   "1", "digest in parameter 5 does not match"},
        ReportCase{"ValueSwapped",
                   [](auto& r, const KeyFiles&, const KeyFiles&) { std::swap(r.url_prepare, r.url_complete); }, "1",
                   "digest in parameter 5 does not match"},
        ReportCase{"DigestNotText",
                   [](auto& r, const KeyFiles& k, const KeyFiles&) {
                       r.sign = publicEncrypt(k.publicKey, "\xFF\xFE\x01\x80");
                   },
                   "1", "digest in parameter 5 does not match the four values: expected "},
        ReportCase{"ParameterMissing", [](auto& r, const KeyFiles&, const KeyFiles&) { r.service_id.clear(); }, "1",
                   "Parameter 3 (param3) is missing"},
        ReportCase{"ParameterNotBase64",
                   [](auto& r, const KeyFiles&, const KeyFiles&) { r.url_complete = "%%% not base64 %%%"; }, "1",
                   "Parameter 2 (param2) could not be decrypted: it is not Base64"},
        ReportCase{"ParameterBase64WithPaddingInside",
                   [](auto& r, const KeyFiles&, const KeyFiles&) { r.url_complete = "QQ==QUJD"; }, "1",
                   "Parameter 2 (param2) could not be decrypted: it is not Base64"},
        ReportCase{"ParameterTruncated",
                   [](auto& r, const KeyFiles&, const KeyFiles&) { r.merchant_user_id.resize(100); }, "1",
                   "Parameter 4 (param4) could not be decrypted"},
        // OpenSSL 3.2 and later hand back random bytes instead of an error for the wrong key; either way the
        // report must be refused.
        ReportCase{"DigestUnderAnotherKey",
                   [](auto& r, const KeyFiles&, const KeyFiles& other) {
                       r.sign = publicEncrypt(
                           other.publicKey, TTovraRequester::md5(std::string(kUser) + kService + kComplete + kPrepare));
                   },
                   "1", "arameter 5"}),
    CaseName());

// Requests that are no report at all still get an answer a report client can read.
struct BadRequestCase {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
    int httpStatus;
    std::string registerStatus;
    std::string messagePart;
};

void PrintTo(const BadRequestCase& c, std::ostream* out) {
    *out << c.name;
}

class BadReportRequest : public PaymentSystemTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadReportRequest, GetsAJsonError) {
    const BadRequestCase& c = GetParam();
    httplib::Client client("127.0.0.1", system->port());
    const auto result = c.method == "GET" ? client.Get(c.path.c_str())
                                          : client.Post(c.path.c_str(), c.body, "application/x-www-form-urlencoded");

    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.httpStatus);
    const auto answer = nlohmann::json::parse(result->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result->body;
    EXPECT_EQ(answer.value("register_status", ""), c.registerStatus);
    EXPECT_THAT(answer.value("register_message", ""), HasSubstr(c.messagePart));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadReportRequest,
    ::testing::Values(
        BadRequestCase{"EmptyForm", "POST", "/api/register", "", 200, "1", "Parameter 1 (param1)"},
        BadRequestCase{"OtherFields", "POST", "/api/register", "a=1&param10=2", 200, "1", "Parameter 1 (param1)"},
        BadRequestCase{"ParameterGivenTwice", "POST", "/api/register", "param1=QUJD&param1=REVG", 200, "1",
                       "Parameter 1 (param1) is given more than once"},
        BadRequestCase{"ParameterGivenTwiceAlike", "POST", "/api/register", "param2=x&param1=QUJD&param1=QUJD", 200,
                       "1", "Parameter 1 (param1) is given more than once"},
        BadRequestCase{"ParameterInQueryAndBody", "POST", "/api/register?param1=QUJD", "param1=QUJD", 200, "1",
                       "Parameter 1 (param1) is given more than once"},
        BadRequestCase{"ReportFetched", "GET", "/api/register", "", 404, "404", "/api/register"},
        BadRequestCase{"UnknownPath", "POST", "/api/other", "param1=x", 404, "404", "/api/other"},
        BadRequestCase{"OversizedForm", "POST", "/api/register", "param1=" + std::string(2 * 1024 * 1024, 'A'), 413,
                       "413", ""}),
    CaseName());

} // namespace
} // namespace tovra::test
