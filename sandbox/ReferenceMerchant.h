#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::sandbox {

// The error codes the reference merchant answers with, and the notes that go with them. A merchant's developer
// reads them in the README's table; the sandbox's catalogue expects them.
namespace MerchantError {
inline constexpr int Success = 0;
inline constexpr int BadRequest = -100;     // a field missing, given twice or malformed
inline constexpr int UnknownAction = -101;  // an action other than the endpoint's own
inline constexpr int UnknownService = -102; // service_id is not the merchant's
inline constexpr int BadSignature = -103;   // sign_string does not match
inline constexpr int UnknownOrder = -104;   // merchant_trans_id names no order of the order book
inline constexpr int WrongAmount = -105;    // amount differs from the order's
inline constexpr int UnknownPrepare = -106; // Complete names no Prepare of this order and transaction
inline constexpr int AlreadyDone = -107;    // Complete repeated for a payment already completed
inline constexpr int Cancelled = -108;      // Complete carried the payment system's error: payment cancelled
} // namespace MerchantError

// The note sent with each code above; empty for a code that is none of them.
std::string merchantErrorNote(int code);

// One order of the merchant's order book: its merchant_trans_id is the order id base followed by the suffix.
struct MerchantOrder {
    std::string suffix;
    std::string amount; // decimal, at most two digits after the point ("15000", "27500.50")
};

// Deliberate faults, for proving that the bench notices a merchant that gets its side wrong. Each one switches
// one check off.
struct MerchantFaults {
    bool skipSignatureCheck = false;
    bool acceptUnknownOrders = false;
    bool skipAmountCheck = false;
    bool acceptUnknownPrepareIds = false;
    bool allowRepeatedComplete = false;
    bool ignorePaymentSystemError = false;
};

// One answer of the merchant: an HTTP status and a JSON body.
struct MerchantAnswer {
    int status = 200;
    std::string body;
};

// The merchant listens on 127.0.0.1 only: it is a test peer, never a service for the network.
struct ReferenceMerchantSettings {
    int port = 0; // 0: any free port
    std::string serviceId;
    std::string secretKey;
    std::string orderIdBase;
    std::vector<MerchantOrder> orders;
    MerchantFaults faults;
};

// A merchant's server as the payment system expects it: POST "/prepare" and "/complete" take the eleven-field
// form, check it and answer with a JSON object. Its state (payment attempts, issued ids) lives in memory for the
// server's life. Requests are served on the server's own threads; every public call is thread-safe.
class ReferenceMerchant {
public:
    explicit ReferenceMerchant(ReferenceMerchantSettings settings);
    ~ReferenceMerchant();
    ReferenceMerchant(const ReferenceMerchant&) = delete;
    ReferenceMerchant& operator=(const ReferenceMerchant&) = delete;

    // Throws std::runtime_error with a message naming the address when it cannot be bound.
    void start();
    void stop();

    int port() const;
    std::string prepareUrl() const;
    std::string completeUrl() const;

    // Answers one request as the server would, without a socket: target is the request's path with any query,
    // headers as they arrived (names in any case), body the raw bytes. It shares the merchant's state with the
    // server, need not be started, and throws only what allocation throws.
    MerchantAnswer answer(std::string_view method, std::string_view target,
                          const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body);

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

} // namespace tovra::sandbox
