#pragma once

#include "client/ApiRecords.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::doctor {

// The usual mistakes of a merchant's signature check, each a signed text of its own: what the signature doctor
// tries when the merchant's digest differs from the bench's.

// Each signed field's value as the form carried it on the wire, by wire name; a field not in it counts as its
// value form-encoded the bench's way.
using WireValues = std::map<std::string, std::string, std::less<>>;

// One piece of a variant's signed text, which owns its value (a variant's values are its own).
struct VariantPiece {
    std::string name;
    std::string value;
    bool secret = false; // the merchant's secret key, shown only masked
};

// A signed text the way one mistake makes it.
struct SignatureVariant {
    // A short name, stable for scripts and tests: "amount-decimal", "form-encoded", "secret-newline",
    // "no-sign-time", "swap-amount-action", "sign-time-+03:00", "sign-time--5s"; "upper-hex" alone for the bench's
    // text with the digest in capitals, and "+upper-hex" after another name for that mistake and capitals both.
    std::string id;
    // What the merchant's code does, as a phrase: "the amount with two decimals: \"12000.00\" for \"12000\"". The
    // secret key is never in it.
    std::string description;
    std::vector<VariantPiece> pieces;
    bool utf8Bytes = false; // hashed as UTF-8 bytes, not the bench's "?" for each character beyond ASCII
    bool upperHex = false;  // the digest written with capitals

    // The digest this merchant computes: 32 hex digits.
    std::string digest() const;
    // The signed text with the secret key masked, as it may be shown.
    std::string maskedText() const;
};

// The bench's own signature of the call: its digest (the call's sign_string) and its pieces as a variant named "".
SignatureVariant benchSignature(const TTovraAPIParams& call);

// Every variant of the call's signed text, the most usual mistakes first: the secret key with a line end or a
// blank, the amount written another way, the values form-encoded, the text hashed as UTF-8, a piece left out, two
// pieces swapped, another sign_time (a time zone's whole quarter hours up to 14 hours either way, a few minutes of
// another clock, "T" between date and time). A variant whose text equals the bench's or an earlier variant's is
// left out; none of them has upperHex set.
std::vector<SignatureVariant> signatureVariants(const TTovraAPIParams& call, const WireValues& wire);

// What the merchant's digest ("theirs", 32 hex digits in either case) tells of its check.
struct VariantSearch {
    std::string ours;                      // the bench's digest
    bool same = false;                     // theirs is ours, letter for letter
    std::optional<SignatureVariant> found; // otherwise the first variant that reproduces theirs, if any
    std::size_t tried = 0;                 // the variants compared, each also with capitals
};
VariantSearch searchVariants(const TTovraAPIParams& call, const WireValues& wire, std::string_view theirs);

// Outside text as the doctor shows it on a terminal: a backslash doubled, a line feed, carriage return and tab as
// \n, \r and \t, and every other character that could steer a terminal replaced as report::printable does.
std::string terminalText(std::string_view text);
// The same in double quotes, a quote inside written \".
std::string quotedValue(std::string_view text);

// Whether a text is an MD5 digest as hex: 32 hex digits, in either case.
bool isHexDigest(std::string_view text);

} // namespace tovra::doctor
