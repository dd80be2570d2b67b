#pragma once

#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tovra::test {

// A merchant that goes wrong in one known way, and the one-line reason its diagnosis must give for the sandbox's
// first scenario (a Prepare that expects error 0): the signature faults of the reference merchant, which refuse a
// rightly signed call, and the ways an exchange itself fails.
struct DiagnosisFaultCase {
    enum class Kind {
        Signature, // the sandbox's reference merchant with `fault` switched on
        NotFound,  // every address answers 404
        Refused,   // nobody listens on the port
        Silent,    // the merchant reads the call and never answers: run with kSilentLimit as the time limit
        HtmlPage,  // a 200 answer with an HTML page, as from a web server's error handler
    };

    std::string name;
    Kind kind;
    bool sandbox::MerchantFaults::*fault = nullptr;
    // The reason, with "{peer}" standing for the merchant's "127.0.0.1:port".
    std::string reason;

    // The reason with the peer filled in.
    std::string reasonFor(const std::string& peer) const;
};

inline void PrintTo(const DiagnosisFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// The time limit of an exchange that the silent merchant's case is run with.
inline constexpr std::chrono::milliseconds kSilentLimit{300};

// Every case, once: the runner's tests and the window's run the same table.
const std::vector<DiagnosisFaultCase>& diagnosisFaultCases();

// The merchant of a case, on 127.0.0.1 and a free port, set up for the sandbox's account.
class FaultyMerchant {
public:
    FaultyMerchant(const DiagnosisFaultCase& c, const sandbox::SandboxAccount& account);
    ~FaultyMerchant();
    FaultyMerchant(const FaultyMerchant&) = delete;
    FaultyMerchant& operator=(const FaultyMerchant&) = delete;

    std::string prepareUrl() const { return fBase + "/prepare"; }
    std::string completeUrl() const { return fBase + "/complete"; }
    // "127.0.0.1:port".
    std::string peer() const;

private:
    std::string fBase; // "http://127.0.0.1:port"
    std::unique_ptr<sandbox::ReferenceMerchant> fReference;
    Gate fHeld;
    std::unique_ptr<LoopbackServer> fServer;
};

} // namespace tovra::test
