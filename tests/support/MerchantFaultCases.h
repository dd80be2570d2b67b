#pragma once

#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace tovra::test {

// A reference merchant with one deliberate fault, and the one scenario of the sandbox's catalogue that exists to
// catch it.
struct MerchantFaultCase {
    std::string name;
    bool sandbox::MerchantFaults::*fault;
    std::int32_t scenario;

    // No faults but this one.
    sandbox::MerchantFaults faults() const {
        sandbox::MerchantFaults faults;
        faults.*fault = true;
        return faults;
    }
};

inline void PrintTo(const MerchantFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Every check a merchant must make that the sandbox's catalogue proves, switched off one at a time.
inline const MerchantFaultCase kMerchantFaultCases[] = {
    {"UncheckedSignature", &sandbox::MerchantFaults::skipSignatureCheck, sandbox::SandboxScenario::WrongSignature},
    {"AnyOrderAccepted", &sandbox::MerchantFaults::acceptUnknownOrders, sandbox::SandboxScenario::UnknownOrder},
    {"UncheckedAmount", &sandbox::MerchantFaults::skipAmountCheck, sandbox::SandboxScenario::WrongAmount},
    {"AnyPrepareIdAccepted", &sandbox::MerchantFaults::acceptUnknownPrepareIds,
     sandbox::SandboxScenario::UnknownPrepareId},
    {"RepeatedCompleteAccepted", &sandbox::MerchantFaults::allowRepeatedComplete,
     sandbox::SandboxScenario::RepeatedComplete},
    {"PaymentSystemErrorIgnored", &sandbox::MerchantFaults::ignorePaymentSystemError,
     sandbox::SandboxScenario::CancelComplete},
};

} // namespace tovra::test
