#pragma once

#include "client/HttpExchange.h"
#include "client/ApiRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tovra {

// One comparison of a value of the merchant's answer with what was expected of it.
struct Comparison {
    enum class Rule {
        Equal,       // the answer's value must be `expected`, character for character
        EqualToSent, // the answer must echo the value the call sent, which `expected` holds
        NotEmpty,    // the answer must carry a value; `expected` is empty
    };

    std::string field; // the answer's field, by its wire name: "error", "tovra_trans_id", ...
    Rule rule = Rule::Equal;
    std::string expected;
    std::string received;
    bool matched = false;

    bool operator==(const Comparison&) const = default;
};

// A field's name and its value, as a call carried it.
struct NamedValue {
    std::string name;
    std::string value;

    bool operator==(const NamedValue&) const = default;
};

// The text a call signed, laid open. It holds no character of the secret key: that piece's value is its masked
// form, "<secret key: N characters>".
struct SignatureDiagnosis {
    std::vector<NamedValue> pieces; // in signing order, each named after its field ("secret_key" for the key)
    std::string signTime;           // the sign_time signed and sent
    std::string digest;             // the sign_string sent

    // The signed text as it may be shown: the pieces one after another, the key masked.
    std::string maskedText() const;
};

// Why a run of a scenario (or of any other call the bench makes and judges) came to its verdict: what was sent,
// what came back, each comparison, the signature laid open. Plain data, made where the window judges; the
// renderings in DiagnosisText.h turn it into text. It never holds the secret key.
struct Diagnosis {
    enum class Verdict {
        Passed, // every comparison matched
        Failed, // a comparison did not match (the exchange may have failed: see exchange)
        Error,  // an error ended the run before its verdict: see error
    };

    Verdict verdict = Verdict::Error;
    // What was run, as a person names it: for a scenario its id and name ("3 Complete заказа 0").
    std::string title;
    // "Prepare" or "Complete" for actions 0 and 1, else the action as given; empty when none was read.
    std::string action;
    std::vector<Comparison> comparisons; // in the order they were made
    // The call's wire fields as sent, in wire order; empty when the run ended before the call was built.
    std::vector<NamedValue> request;
    std::optional<SignatureDiagnosis> signature;
    // The payment call's exchange; none when the run ended before anything was sent.
    std::optional<HttpExchange> exchange;
    // The error_note of the answer, shown beside a mismatching error code.
    std::string answerErrorNote;
    // The merchant answered with the code this catalogue expects for a wrong signature although the call was
    // signed with the key given: the merchant refused the signature.
    bool signatureRefused = false;
    // For Verdict::Error: the text of the error that ended the run.
    std::string error;

    // True when the call's exchange failed (no answer, another status, no JSON): then its failure is the reason,
    // not the empty values compared.
    bool exchangeFailed() const { return exchange && exchange->failure != ExchangeFailure::None; }
};

// How much of an answer's body a diagnosis keeps: enough for the first characters a reason quotes and for a person
// to see what came; the request log holds the body whole.
inline constexpr std::size_t kDiagnosedBodyBytes = 2048;

// The exchange as a diagnosis keeps it: whole but for the answer's body, of which only the first
// kDiagnosedBodyBytes bytes.
HttpExchange diagnosedExchange(const HttpExchange& exchange);

// The rest of the diagnosis as a row of the window and a record of a run keep it, for every scenario: each other
// text of the answer (its status line, headers, location, the values compared, the error_note) shortened to
// maxEntryCharacters characters with shortenedEntry, so that what is kept does not grow with the answers' sizes.
// What the call sent stays whole (it comes from the catalogue, and the curl command must repeat it exactly);
// the request log keeps every exchange whole.
void shortenAnswerTexts(Diagnosis& diagnosis);

// The call's eleven wire fields, in wire order (the secret key is not one of them).
std::vector<NamedValue> wireFields(const TTovraAPIParams& call);

// The call's signed text laid open, the key masked.
SignatureDiagnosis layOpenSignature(const TTovraAPIParams& call);

} // namespace tovra
