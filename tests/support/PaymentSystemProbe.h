#pragma once

#include "sandbox/PaymentSystem.h"

#include <string>
#include <utility>

namespace tovra::sandbox {

// Reaches what the payment system serves beyond a catalogue it signs itself: the tests' broken and tampered
// documents, which the sandbox program never serves.
class PaymentSystemProbe {
public:
    // Serves document exactly as given from the next request on.
    static void serveCatalogueBody(PaymentSystem& system, std::string document) {
        system.setCatalogueBody(std::move(document));
    }
};

} // namespace tovra::sandbox
