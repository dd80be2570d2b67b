#include "window/Diagnosis.h"

#include "client/QuotedText.h"
#include "client/Signature.h"

namespace tovra {

std::string SignatureDiagnosis::maskedText() const {
    std::string text;
    for (const NamedValue& piece : pieces) {
        text += piece.value;
    }
    return text;
}

HttpExchange diagnosedExchange(const HttpExchange& exchange) {
    HttpExchange kept = exchange;
    if (kept.responseBody.size() > kDiagnosedBodyBytes) {
        kept.responseBody.resize(kDiagnosedBodyBytes);
        kept.responseBody.shrink_to_fit();
    }
    return kept;
}

void shortenAnswerTexts(Diagnosis& diagnosis) {
    const auto shorten = [](std::string& text) {
        if (text.size() > maxEntryCharacters) {
            text = shortenedEntry(text);
        }
    };
    for (Comparison& comparison : diagnosis.comparisons) {
        shorten(comparison.received);
    }
    shorten(diagnosis.answerErrorNote);
    if (diagnosis.exchange) {
        HttpExchange& exchange = *diagnosis.exchange;
        shorten(exchange.statusLine);
        for (HttpHeader& header : exchange.responseHeaders) {
            shorten(header.value);
        }
        shorten(exchange.location);
    }
}

std::vector<NamedValue> wireFields(const TTovraAPIParams& call) {
    return {
        {"tovra_trans_id", call.tovra_trans_id},
        {"service_id", call.service_id},
        {"merchant_trans_id", call.merchant_trans_id},
        {"merchant_prepare_id", call.merchant_prepare_id},
        {"amount", call.amount},
        {"action", call.action},
        {"error", call.error},
        {"error_note", call.error_note},
        {"sign_time", call.sign_time},
        {"sign_string", call.sign_string},
        {"tovra_paydoc_id", call.tovra_paydoc_id},
    };
}

SignatureDiagnosis layOpenSignature(const TTovraAPIParams& call) {
    SignatureDiagnosis signature;
    signature.pieces.reserve(8);
    for (const SignaturePiece& piece : signaturePieces(call)) {
        signature.pieces.push_back(
            {std::string(piece.name), piece.secret ? maskedSecretKey(piece.value) : std::string(piece.value)});
    }
    signature.signTime = call.sign_time;
    signature.digest = call.sign_string;
    return signature;
}

} // namespace tovra
