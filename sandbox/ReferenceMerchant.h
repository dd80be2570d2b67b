#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra::sandbox {

// The error codes the reference merchant answers with, and the notes that go with them. A merchant's developer
// reads them in docs/sandbox.md's table; the sandbox's catalogue expects them.
namespace MerchantError {
inline constexpr int Success = 0;
inline constexpr int BadRequest = -100;     // a field missing, given twice, malformed, over 1 KiB or not UTF-8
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

// Deliberate faults, for proving that the bench notices a merchant that gets its side wrong. Each switch makes the
// merchant wrong in one way and leaves every other check as it is.
struct MerchantFaults {
    // Checks switched off.
    bool skipSignatureCheck = false;
    bool acceptUnknownOrders = false;
    bool skipAmountCheck = false; // at Prepare and Complete
    bool acceptUnknownPrepareIds = false;
    bool allowRepeatedComplete = false;
    bool ignorePaymentSystemError = false;

    // Faults that no single call of a catalogue shows: only concurrent, repeated or malformed calls do.
    // A Complete checks whether the payment is completed, waits raceWindow with nothing held, then completes it:
    // Completes that arrive together all find it open and all complete it, each with a confirm id of its own.
    bool raceOnComplete = false;
    std::chrono::milliseconds raceWindow{1};
    // A Complete that completes the payment answers only slowCommitDelay later (the payment is completed at once).
    bool slowCommit = false;
    std::chrono::milliseconds slowCommitDelay{3000};
    // A Complete takes any amount (the Prepare's check stays).
    bool anyCompleteAmount = false;
    // A cancelled payment is answered as cancelled, but a later Complete without the payment system's error
    // completes it all the same.
    bool completeAfterCancel = false;
    // A call with a field missing gets HTTP 500 with a page that is no JSON, as from a handler that crashed.
    bool crashOnMissingField = false;

    // The digest the merchant expects computed in one wrong way, so that it refuses a correctly signed call.
    bool signWithOtherSecret = false;    // another secret (the key before a change: the key followed by "-previous")
    bool signAmountWithDecimals = false; // the amount as the merchant writes it: two decimals ("15000.00")
    bool signFormEncoded = false;        // the values as they came in the form, not decoded ("10%3A00%3A00")
    bool signUpperHex = false;           // the digest in upper-case hexadecimal digits
    bool signSecretWithNewline = false;  // the secret followed by a line feed, as read from a file
    bool signWithoutSignTime = false;    // sign_time left out of the signed text
};

// A fault of MerchantFaults by the name the sandbox's command line gives it.
struct MerchantFaultName {
    std::string_view name;
    bool MerchantFaults::*flag;
};

// Every fault by name, in the order the manual lists them. Each names a flag of its own.
std::span<const MerchantFaultName> merchantFaultNames();

// Switches the named fault on; false, changing nothing, for a name that is none of merchantFaultNames().
bool switchMerchantFault(MerchantFaults& faults, std::string_view name);

// The names of the faults that are on, in the order of merchantFaultNames().
std::vector<std::string_view> activeMerchantFaults(const MerchantFaults& faults);

// A call whose signature the merchant refused: what a merchant's developer finds in its log. The secret is not in
// it, only the digest computed with it.
struct SignatureRefusal {
    std::string endpoint;     // "Prepare" or "Complete"
    std::string tovraTransId; // as it came, which need not be printable
    std::string expected;     // the digest the merchant computed
    std::string received;     // the call's sign_string
};

// The refusal as one line of text, with every byte that is no printable ASCII shown as "\xHH" and the values
// that came from the call shortened: it goes to a terminal.
std::string signatureRefusalLine(const SignatureRefusal& refusal);

// One answer of the merchant: an HTTP status and a JSON body.
struct MerchantAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
};

// The merchant listens on 127.0.0.1 only: it is a test peer, never a service for the network.
struct ReferenceMerchantSettings {
    int port = 0; // 0: any free port
    std::string serviceId;
    std::string secretKey;
    std::string orderIdBase;
    std::vector<MerchantOrder> orders;
    MerchantFaults faults;
    // Called for every call refused for its signature, from the server's threads (one call at a time); may be
    // empty.
    std::function<void(const SignatureRefusal&)> onSignatureRefused;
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

    // The sign_string this merchant, with its faults, expects for a call given as a form body
    // (application/x-www-form-urlencoded): what it compares the call's own with. A field the body lacks counts
    // as empty.
    std::string expectedSignature(std::string_view formBody) const;

private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

} // namespace tovra::sandbox
