#include "tests/runner/RunnerFixture.h"

#include <gmock/gmock.h>

#include <sstream>

namespace tovra::test {

void RunnerFixture::startPeers(sandbox::MerchantFaults faults) {
    sandbox::PaymentSystemSettings paymentSettings;
    paymentSettings.privateKeyFile = keys.privateKey;
    paymentSettings.catalogue = sandbox::sandboxCatalogue();
    paymentSystem = std::make_unique<sandbox::PaymentSystem>(std::move(paymentSettings));
    paymentSystem->start();
    catalogueUrl = paymentSystem->catalogueUrl();

    auto merchantSettings = sandbox::sandboxMerchantSettings(account);
    merchantSettings.faults = faults;
    merchant = std::make_unique<sandbox::ReferenceMerchant>(std::move(merchantSettings));
    merchant->start();
    prepareUrl = merchant->prepareUrl();
    completeUrl = merchant->completeUrl();
}

std::vector<std::string> RunnerFixture::sandboxArguments(const std::vector<std::string>& extra) const {
    std::vector<std::string> arguments = {"--prepare-url",
                                          prepareUrl,
                                          "--complete-url",
                                          completeUrl,
                                          "--service-id",
                                          account.serviceId,
                                          "--merchant-user-id",
                                          account.merchantUserId,
                                          "--merchant-trans-id",
                                          account.orderIdBase,
                                          "--catalogue-url",
                                          catalogueUrl,
                                          "--public-key",
                                          keys.publicKey.string(),
                                          "--request-log-dir",
                                          dir.path().string(),
                                          "--junit",
                                          junitFile.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

RunResult RunnerFixture::run(const std::vector<std::string>& arguments, std::optional<std::string> secretKey,
                             bool colour) {
    std::vector<const char*> argv = {"tovra-run"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    runner::RunnerEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    environment.secretKey = std::move(secretKey);
    // With colour: a terminal that takes it, so that --color auto colours.
    environment.outIsTerminal = colour || terminal;
    environment.noColor = noColor;
    environment.term = term;
    environment.stopSignal = stopSignal;
    // No "public.pem" lies there: a run that forgets --public-key fails its integrity check.
    environment.programPath = dir.path() / "bin" / "tovra-run";
    RunResult result;
    result.exitCode = runner::runTovraRun(static_cast<int>(argv.size()), argv.data(), environment);
    result.out = out.str();
    result.err = err.str();
    return result;
}

pugi::xml_document RunnerFixture::junit() const {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(junitFile.c_str());
    EXPECT_TRUE(parsed) << junitFile << ": " << parsed.description();
    return document;
}

std::vector<JUnitCase> junitCases(const pugi::xml_document& document) {
    std::vector<JUnitCase> cases;
    for (const pugi::xml_node testcase : document.child("testsuites").child("testsuite").children("testcase")) {
        JUnitCase c;
        c.name = testcase.attribute("name").value();
        c.verdict = testcase.child("failure")   ? "failure"
                    : testcase.child("error")   ? "error"
                    : testcase.child("skipped") ? "skipped"
                                                : "passed";
        c.failureText = testcase.child("failure").text().get();
        c.failureMessage = testcase.child("failure") ? testcase.child("failure").attribute("message").value()
                                                     : testcase.child("error").attribute("message").value();
        c.systemOut = testcase.child("system-out").text().get();
        cases.push_back(c);
    }
    return cases;
}

void expectRunError(const pugi::xml_document& document, const std::string& why) {
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_EQ(suite.attribute("tests").as_int(), 1);
    EXPECT_EQ(suite.attribute("errors").as_int(), 1);
    const std::vector<JUnitCase> cases = junitCases(document);
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_EQ(cases[0].verdict, "error");
    EXPECT_THAT(suite.child("testcase").child("error").attribute("message").value(), ::testing::HasSubstr(why));
}

} // namespace tovra::test
