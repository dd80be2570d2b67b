// tovra-run --har against the sandbox: every exchange of the run, as the client measured it, in an archive that a
// validator no one here wrote accepts.
#include "tests/runner/RunnerFixture.h"

#include "tests/report/HarValidator.h"
#include "tests/support/LoopbackServer.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::json;

class RunnerArchiveTest : public RunnerFixture {
protected:
    Json archive() const { return Json::parse(TempDir::read(harFile)); }

    void expectValid() const {
        if (const std::optional<std::string> why = harValidatorUnavailable()) {
            std::cout << "The HAR validator cannot run here, so the archive is not validated: " << *why << "\n";
            return;
        }
        const HarVerdict verdict = validateHar(harFile);
        EXPECT_TRUE(verdict.valid) << verdict.faults;
    }

    std::filesystem::path harFile = dir.path() / "run.har";
};

// The request's form parameters of an entry, by name.
std::map<std::string, std::string> formOf(const Json& entry) {
    std::map<std::string, std::string> form;
    for (const Json& param : entry["request"]["postData"]["params"]) {
        form[param["name"].get<std::string>()] = param["value"].get<std::string>();
    }
    return form;
}

TEST_F(RunnerArchiveTest, HoldsTheDownloadEveryCallAndTheReportAsSentWithTheirTimes) {
    startPeers();
    dir.write("run.har", "the archive of an earlier run");
    const RunResult result = runAgainstSandbox({"--har", harFile.string(), "--report"});
    ASSERT_EQ(result.exitCode, runner::ExitCode::Passed) << result.err;
    expectValid();

    const Json har = archive();
    EXPECT_EQ(har["log"]["version"], "1.2");
    EXPECT_EQ(har["log"]["creator"]["name"], "tovra-run");
    const Json& entries = har["log"]["entries"];
    const TTovraScenarioList catalogue = sandbox::sandboxCatalogue();
    ASSERT_EQ(entries.size(), catalogue.items.size() + 2);

    std::vector<std::string> purposes;
    for (const Json& entry : entries) {
        purposes.push_back(entry.value("comment", ""));
    }
    EXPECT_EQ(purposes.front(), "catalogue");
    EXPECT_EQ(purposes.back(), "report");
    const Json& download = entries.front();
    EXPECT_EQ(download["request"]["method"], "GET");
    EXPECT_EQ(download["request"]["url"], catalogueUrl);
    EXPECT_EQ(download["response"]["status"], 200);
    EXPECT_THAT(download["response"]["content"]["text"].get<std::string>(), HasSubstr("<?xml"));

    // Each call in the order it went, to its merchant's URL, with the form and the answer as they travelled.
    std::size_t calls = 0;
    for (std::size_t i = 1; i + 1 < entries.size(); ++i) {
        const Json& entry = entries[i];
        EXPECT_THAT(purposes[i], ::testing::StartsWith("scenario ")) << i;
        EXPECT_EQ(entry["request"]["method"], "POST");
        const std::map<std::string, std::string> form = formOf(entry);
        ASSERT_TRUE(form.count("action")) << i;
        EXPECT_THAT(entry["request"]["url"].get<std::string>(), ::testing::AnyOf(prepareUrl, completeUrl)) << i;
        EXPECT_EQ(form.size(), 11u) << i;
        EXPECT_EQ(form.at("sign_string").size(), 32u) << i;
        EXPECT_EQ(entry["response"]["status"], 200) << i;
        const Json answer = Json::parse(entry["response"]["content"]["text"].get<std::string>());
        EXPECT_EQ(answer["tovra_trans_id"], form.at("tovra_trans_id")) << i;
        ++calls;
    }
    EXPECT_EQ(calls, catalogue.items.size());

    // The report's encrypted parameters as sent, to the catalogue's report address.
    const Json& sent = entries.back();
    EXPECT_EQ(sent["request"]["method"], "POST");
    const std::map<std::string, std::string> report = formOf(sent);
    for (const char* name : {"param1", "param2", "param3", "param4", "param5"}) {
        EXPECT_TRUE(report.count(name)) << name;
    }
    EXPECT_THAT(sent["response"]["content"]["text"].get<std::string>(), HasSubstr("register_status"));

    // The client's own times: each phase measured (connecting left out, -1, on a connection kept from before),
    // none negative, the whole their sum.
    for (const Json& entry : entries) {
        const Json& timings = entry["timings"];
        double sum = 0;
        for (const char* phase : {"dns", "connect", "ssl", "send", "wait", "receive"}) {
            const double ms = timings[phase].get<double>();
            EXPECT_TRUE(ms >= 0 || (ms == -1 && phase != std::string("send"))) << phase << " " << ms;
            sum += ms > 0 ? ms : 0;
        }
        EXPECT_GT(entry["time"].get<double>(), 0.0);
        EXPECT_NEAR(entry["time"].get<double>(), sum, 0.01);
    }
    // A fresh connection for the download: its connect time is measured, not left out.
    EXPECT_GE(download["timings"]["connect"].get<double>(), 0.0);
}

TEST_F(RunnerArchiveTest, HoldsNoSecretKeyAndTheFailedCallsAsTheyCameBack) {
    sandbox::MerchantFaults faults;
    faults.signWithOtherSecret = true;
    startPeers(faults);
    const RunResult result = runAgainstSandbox({"--har", harFile.string()});
    EXPECT_EQ(result.exitCode, runner::ExitCode::ScenarioFailed);
    expectValid();
    const std::string text = TempDir::read(harFile);
    EXPECT_THAT(text, Not(HasSubstr(account.secretKey)));
    const Json har = Json::parse(text);
    // The download, then the chains' heads; the followers of a failed head were not run, so not sent.
    EXPECT_GT(har["log"]["entries"].size(), 1u);
    EXPECT_LT(har["log"]["entries"].size(), sandbox::sandboxCatalogue().items.size() + 1);
}

TEST_F(RunnerArchiveTest, SaysTheRunHasNotFinishedUntilItHasAndADownloadThatFailedSaysWhy) {
    startPeers();
    // Asked between scenarios: the archive at the path is then the stand-in, the earlier run's gone.
    dir.write("run.har", "the archive of an earlier run");
    std::optional<Json> meanwhile;
    stopSignal = [&] {
        if (!meanwhile) {
            meanwhile = archive();
        }
        return 0;
    };
    ASSERT_EQ(runAgainstSandbox({"--har", harFile.string()}).exitCode, runner::ExitCode::Passed);
    ASSERT_TRUE(meanwhile);
    EXPECT_THAT((*meanwhile)["log"]["comment"].get<std::string>(), HasSubstr("The run has not finished"));
    EXPECT_THAT((*meanwhile)["log"]["entries"], ::testing::IsEmpty());
    EXPECT_FALSE(archive()["log"].contains("comment"));

    // A catalogue that cannot be had: its one exchange, with the failure.
    stopSignal = nullptr;
    LoopbackServer emptyHost;
    emptyHost.start();
    catalogueUrl = emptyHost.url("/xml/tovra_api_scenario2.xml");
    ASSERT_EQ(runAgainstSandbox({"--har", harFile.string()}).exitCode, runner::ExitCode::Catalogue);
    expectValid();
    const Json har = archive();
    ASSERT_EQ(har["log"]["entries"].size(), 1u);
    EXPECT_EQ(har["log"]["entries"][0]["request"]["url"], catalogueUrl);
    EXPECT_EQ(har["log"]["entries"][0]["response"]["status"], 404);
}

} // namespace
} // namespace tovra::test
