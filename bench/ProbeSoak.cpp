// The probes run again and again against the sandbox's reference merchant, for the figures docs/performance.md
// gives: how often the race probe catches a merchant that checks and then completes (with the sandbox's default window
// of 1 ms, and with no window at all), and how often the correct merchant passes every probe. Not a test: its figures
// depend on the machine and its load. Prints a Markdown table and ends with 1 when a figure misses its goal (at least
// 19 of 20 races caught with the 1 ms window, every probe passed in every run of the correct merchant).
//
//   tovra_probe_soak [RACE_RUNS [CORRECT_RUNS]]     (defaults 20 and 100)
#include "client/CurlGlobal.h"
#include "client/uJSONRequester.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "window/ProbeRun.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

using namespace std::chrono_literals;
using tovra::ProbeKind;
using tovra::ProbeResult;

class Soak {
public:
    Soak() : fLogs(std::filesystem::temp_directory_path() / ("tovra-probe-soak-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(fLogs);
    }
    ~Soak() {
        std::error_code ignored;
        std::filesystem::remove_all(fLogs, ignored);
    }

    // How many of `runs` runs of the probes against a merchant with the faults had every probe come to `wanted`
    // (for the race: a failure for double fulfilment).
    int count(const tovra::sandbox::MerchantFaults& faults, const std::vector<ProbeKind>& probes, int runs,
              bool wantFailure) {
        auto settings = tovra::sandbox::sandboxMerchantSettings(fAccount);
        settings.faults = faults;
        tovra::sandbox::ReferenceMerchant merchant(settings);
        merchant.start();
        tovra::RequesterSettings requesterSettings;
        requesterSettings.logDirectory = fLogs;
        requesterSettings.exchangeTimeout = 20s;
        tovra::TTovraRequester requester(requesterSettings);
        int counted = 0;
        for (int run = 0; run < runs; ++run) {
            tovra::ProbeInputs inputs;
            inputs.prepareUrl = merchant.prepareUrl();
            inputs.completeUrl = merchant.completeUrl();
            inputs.serviceId = fAccount.serviceId;
            inputs.secretKey = fAccount.secretKey;
            inputs.merchantTransIdBase = fAccount.orderIdBase;
            inputs.catalogue = tovra::sandbox::sandboxCatalogue();
            tovra::ProbeSettings probeSettings;
            probeSettings.probes = probes;
            // Each run's ids apart from every other's, however fast they follow one another.
            const auto runStart = fStart + std::chrono::milliseconds(++fRuns);
            tovra::ProbeRun probe(requester, std::move(inputs), probeSettings, tovra::systemClock(), runStart);
            bool all = true;
            for (const ProbeResult& result : probe.run({}, {})) {
                const bool caught = result.verdict == ProbeResult::Verdict::Failed &&
                                    result.reason.english.rfind("double fulfilment", 0) == 0;
                all = all && (wantFailure ? caught : result.verdict == ProbeResult::Verdict::Passed);
                if (!wantFailure && result.verdict != ProbeResult::Verdict::Passed) {
                    std::cerr << "run " << run + 1 << ": " << tovra::probeName(result.kind) << ": "
                              << result.reason.english << "\n";
                }
            }
            counted += all ? 1 : 0;
        }
        return counted;
    }

private:
    tovra::sandbox::SandboxAccount fAccount;
    std::filesystem::path fLogs;
    std::chrono::system_clock::time_point fStart = std::chrono::system_clock::now();
    int fRuns = 0;
};

int argument(int argc, char** argv, int index, int fallback) {
    if (argc <= index) {
        return fallback;
    }
    const int value = std::atoi(argv[index]);
    if (value <= 0) {
        throw std::invalid_argument(std::string("not a count of runs: ") + argv[index]);
    }
    return value;
}

std::string percent(int part, int whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%d (%.0f %%)", part, 100.0 * part / whole);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const tovra::CurlGlobal curl;
        const int raceRuns = argument(argc, argv, 1, 20);
        const int correctRuns = argument(argc, argv, 2, 100);
        Soak soak;

        tovra::sandbox::MerchantFaults race;
        race.raceOnComplete = true;
        race.raceWindow = 1ms;
        const int caught = soak.count(race, {ProbeKind::Race}, raceRuns, true);
        race.raceWindow = 0ms;
        const int caughtWithoutWindow = soak.count(race, {ProbeKind::Race}, raceRuns, true);
        const int passed = soak.count({}, tovra::everyProbe(), correctRuns, false);

        std::cout << "| merchant | probes | runs | result |\n|---|---|---|---|\n";
        std::cout << "| race fault, window 1 ms | race, N = 10 | " << raceRuns << " | caught in "
                  << percent(caught, raceRuns) << " |\n";
        std::cout << "| race fault, window 0 ms | race, N = 10 | " << raceRuns << " | caught in "
                  << percent(caughtWithoutWindow, raceRuns) << " |\n";
        std::cout << "| correct | all six | " << correctRuns << " | every probe passed in "
                  << percent(passed, correctRuns) << " |\n";
        const bool goals = caught * 20 >= raceRuns * 19 && passed == correctRuns;
        std::cout << "\nGoals (at least 19 of 20 races caught at 1 ms, every run of the correct merchant passed): "
                  << (goals ? "met" : "MISSED") << "\n";
        return goals ? EXIT_SUCCESS : EXIT_FAILURE;
    } catch (const std::exception& error) {
        std::cerr << "tovra_probe_soak: " << error.what() << "\n";
        return 2;
    }
}
