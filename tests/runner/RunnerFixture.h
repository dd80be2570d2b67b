#pragma once

#include "runner/Runner.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"

#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::test {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The sandbox's payment system (its catalogue signed with a key made at test time) and its reference merchant on
// free ports, and tovra-run started against them with the sandbox's settings.
class RunnerFixture : public ::testing::Test {
protected:
    void startPeers(sandbox::MerchantFaults faults = {});

    // The sandbox's settings as options, the JUnit file and the request log in the test's folder, then extra.
    std::vector<std::string> sandboxArguments(const std::vector<std::string>& extra = {}) const;
    RunResult run(const std::vector<std::string>& arguments, std::optional<std::string> secretKey, bool colour = false);
    RunResult runAgainstSandbox(const std::vector<std::string>& extra = {}) {
        return run(sandboxArguments(extra), account.secretKey);
    }

    // What run() hands the runner as the signal that asks it to stop (empty for none), and as its terminal.
    std::function<int()> stopSignal;
    bool terminal = false;
    std::string noColor;
    std::string term = "xterm";

    // The JUnit file parsed; fails the test when it does not parse.
    pugi::xml_document junit() const;

    const sandbox::SandboxAccount account;
    TempDir dir;
    KeyFiles keys = writeKeyFiles(dir);
    std::filesystem::path junitFile = dir.path() / "junit.xml";
    std::string prepareUrl;
    std::string completeUrl;
    std::string catalogueUrl;
    std::unique_ptr<sandbox::PaymentSystem> paymentSystem;
    std::unique_ptr<sandbox::ReferenceMerchant> merchant;
};

// The testcases of a JUnit document, by name ("id name").
struct JUnitCase {
    std::string name;
    std::string verdict; // "passed", "failure", "error" or "skipped"
    std::string failureMessage; // the failure's or the error's message
    std::string failureText;
    std::string systemOut;
};
std::vector<JUnitCase> junitCases(const pugi::xml_document& document);

// Expects the report of a run that ended before its scenarios: one errored test whose message holds `why`.
void expectRunError(const pugi::xml_document& document, const std::string& why);

} // namespace tovra::test
