#include "client/Signature.h"

#include "client/Charset.h"
#include "client/detail/FormEncoder.h"

namespace tovra {

std::array<SignaturePiece, 8> signaturePieces(const TTovraAPIParams& call) {
    return {{
        {"tovra_trans_id", call.tovra_trans_id},
        {"service_id", call.service_id},
        {"secret_key", call.secret_key, true},
        {"merchant_trans_id", call.merchant_trans_id},
        {"merchant_prepare_id", call.merchant_prepare_id},
        {"amount", call.amount},
        {"action", call.action},
        {"sign_time", call.sign_time},
    }};
}

std::string signatureText(const TTovraAPIParams& call) {
    return signatureText(signaturePieces(call));
}

std::string signatureText(std::span<const SignaturePiece> pieces) {
    std::string text;
    for (const SignaturePiece& piece : pieces) {
        text += piece.value;
    }
    return text;
}

std::string maskedSecretKey(std::string_view key) {
    return "<secret key: " + std::to_string(utf8CharacterCount(key)) + " characters>";
}

std::string maskedSignatureText(const TTovraAPIParams& call) {
    return maskedSignatureText(signaturePieces(call));
}

std::string maskedSignatureText(std::span<const SignaturePiece> pieces) {
    std::string text;
    for (const SignaturePiece& piece : pieces) {
        text += piece.secret ? maskedSecretKey(piece.value) : std::string(piece.value);
    }
    return text;
}

std::string formEncodedValue(std::string_view value) {
    return formEncode(value);
}

} // namespace tovra
