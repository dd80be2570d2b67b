#pragma once

#include "client/ApiRecords.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tovra {

// One piece of the text that a Prepare or Complete call signs: the field it comes from and its value. The value
// views the call it was taken from, which must outlive it.
struct SignaturePiece {
    std::string_view name; // the wire name of the field, or "secret_key"
    std::string_view value;
    bool secret = false; // the merchant's secret key: never shown, logged or sent
};

// The signed text's pieces in signing order: tovra_trans_id, service_id, secret_key, merchant_trans_id,
// merchant_prepare_id, amount, action, sign_time. Concatenated without separators they are the text whose md5 is
// the call's sign_string.
std::array<SignaturePiece, 8> signaturePieces(const TTovraAPIParams& call);

// The pieces concatenated: the text the call's sign_string is the md5 of. Holds the secret key: for hashing only.
std::string signatureText(const TTovraAPIParams& call);

// What stands in for the secret key wherever a signed text is shown: "<secret key: N characters>", N counting
// characters, not bytes. No character of the key is in it.
std::string maskedSecretKey(std::string_view key);

// The signed text as it may be shown: the pieces concatenated with the secret key masked.
std::string maskedSignatureText(const TTovraAPIParams& call);

// The same two for pieces in any order and number, such as a merchant's mistaken text: every piece marked secret
// is hashed as it stands and shown only as maskedSecretKey() of its value.
std::string signatureText(std::span<const SignaturePiece> pieces);
std::string maskedSignatureText(std::span<const SignaturePiece> pieces);

// A value as the call's form carries it on the wire (the bench's form encoding): what a merchant that signs the
// values without decoding them first signs.
std::string formEncodedValue(std::string_view value);

} // namespace tovra
