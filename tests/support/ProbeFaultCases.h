#pragma once

#include "sandbox/ReferenceMerchant.h"
#include "window/Probes.h"

#include <chrono>
#include <optional>
#include <ostream>

namespace tovra::test {

// A reference merchant with one of the faults that only the probes show, and the probe that exists to catch it;
// the first case is the correct merchant, which every probe passes.
struct ProbeFaultCase {
    const char* name;
    void (*fault)(sandbox::MerchantFaults&);
    std::optional<ProbeKind> caughtBy; // none for the correct merchant

    sandbox::MerchantFaults faults() const {
        sandbox::MerchantFaults faults;
        fault(faults);
        return faults;
    }
};

inline void PrintTo(const ProbeFaultCase& c, std::ostream* out) {
    *out << c.name;
}

inline const ProbeFaultCase kProbeFaults[] = {
    {"Correct", [](sandbox::MerchantFaults&) {}, std::nullopt},
    // A wide window, so that the table never depends on how the scheduler lays out ten threads: the soak program
    // measures the default window of 1 ms.
    {"Race",
     [](sandbox::MerchantFaults& f) {
         f.raceOnComplete = true;
         f.raceWindow = std::chrono::milliseconds(200);
     },
     ProbeKind::Race},
    {"SlowCommit", [](sandbox::MerchantFaults& f) { f.slowCommit = true; }, ProbeKind::Retry},
    {"AnyAmount", [](sandbox::MerchantFaults& f) { f.anyCompleteAmount = true; }, ProbeKind::Tamper},
    {"CompleteAfterCancel", [](sandbox::MerchantFaults& f) { f.completeAfterCancel = true; }, ProbeKind::Order},
    {"CrashOnMalformed", [](sandbox::MerchantFaults& f) { f.crashOnMissingField = true; }, ProbeKind::Malformed},
};

} // namespace tovra::test
