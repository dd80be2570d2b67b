#pragma once

#include "client/ApiRecords.h"
#include "sandbox/ReferenceMerchant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tovra::sandbox {

// What the sandbox's merchant is set up with, and so what the user types into the bench. The secret key is a
// test value for a merchant that only ever listens on 127.0.0.1; it protects nothing.
struct SandboxAccount {
    std::string serviceId = "20117";
    std::string merchantUserId = "sandbox-merchant";
    std::string secretKey = "sandbox-secret-key";
    std::string orderIdBase = "ORDER";
};

// The ids of the sandbox's scenarios, one per behaviour of the merchant they prove.
namespace SandboxScenario {
inline constexpr std::int32_t Prepare = 1;  // a Prepare that opens a payment, followed by ...
inline constexpr std::int32_t Complete = 2; // ... the Complete that finishes it
inline constexpr std::int32_t WrongSignature = 3;
inline constexpr std::int32_t UnknownOrder = 4;
inline constexpr std::int32_t WrongAmount = 5;
inline constexpr std::int32_t UnknownAction = 6;
inline constexpr std::int32_t BadRequest = 7;
inline constexpr std::int32_t UnknownPrepareId = 8;
inline constexpr std::int32_t RepeatPrepare = 9;     // a chain of Prepare, ...
inline constexpr std::int32_t RepeatComplete = 10;   // ... Complete, ...
inline constexpr std::int32_t RepeatedComplete = 11; // ... and the same Complete again
inline constexpr std::int32_t CancelPrepare = 12;    // a Prepare followed by ...
inline constexpr std::int32_t CancelComplete = 13;   // ... a Complete that carries the payment system's error
} // namespace SandboxScenario

// The merchant's order book that the catalogue's scenarios refer to (suffixes of the order id base).
std::vector<MerchantOrder> sandboxOrderBook();

// The reference merchant's settings for an account: its order book, no faults, any free port.
ReferenceMerchantSettings sandboxMerchantSettings(const SandboxAccount& account);

// The sandbox's catalogue: every scenario passes against a reference merchant set up for the same account.
// Its url_reg is left empty for the payment system to fill with its own report address.
TTovraScenarioList sandboxCatalogue();

} // namespace tovra::sandbox
