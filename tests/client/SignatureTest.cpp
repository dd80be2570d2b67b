#include "client/Signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovra {
namespace {

TTovraAPIParams completeCall() {
    TTovraAPIParams call;
    call.tovra_trans_id = "1001";
    call.service_id = "77";
    call.secret_key = "Ключ-k";
    call.merchant_trans_id = "ORD-1";
    call.merchant_prepare_id = "17";
    call.amount = "15000";
    call.action = "1";
    call.sign_time = "2026-12-21 10:00:00";
    call.error = "0";            // not signed
    call.tovra_paydoc_id = "55"; // not signed
    return call;
}

TEST(Signature, PiecesComeInSigningOrderAndConcatenateToTheSignedText) {
    const TTovraAPIParams call = completeCall();
    std::vector<std::string> names;
    for (const SignaturePiece& piece : signaturePieces(call)) {
        names.emplace_back(piece.name);
        EXPECT_EQ(piece.secret, piece.name == "secret_key");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"tovra_trans_id", "service_id", "secret_key", "merchant_trans_id",
                                               "merchant_prepare_id", "amount", "action", "sign_time"}));
    EXPECT_EQ(signatureText(call), "1001"
                                   "77"
                                   "Ключ-k"
                                   "ORD-1"
                                   "17"
                                   "15000"
                                   "1"
                                   "2026-12-21 10:00:00");
}

TEST(Signature, MaskedTextCountsTheKeysCharactersAndShowsNoneOfThem) {
    const TTovraAPIParams call = completeCall();
    const std::string masked = maskedSignatureText(call);
    EXPECT_EQ(masked, "100177<secret key: 6 characters>ORD-1"
                      "17"
                      "150001"
                      "2026-12-21 10:00:00");
    EXPECT_EQ(masked.find("Ключ"), std::string::npos);
    EXPECT_EQ(maskedSecretKey(""), "<secret key: 0 characters>");
}

TEST(Signature, PiecesInAnotherOrderKeepTheSecretMaskedWhereverItStands) {
    const TTovraAPIParams call = completeCall();
    const auto inOrder = signaturePieces(call);
    // The secret first and the amount left out, as a merchant's mistaken text might have them.
    const std::vector<SignaturePiece> moved = {inOrder[2], inOrder[0], inOrder[1], inOrder[3], inOrder[6]};
    EXPECT_EQ(signatureText(moved), "Ключ-k100177ORD-11");
    EXPECT_EQ(maskedSignatureText(moved), "<secret key: 6 characters>100177ORD-11");
    EXPECT_EQ(signatureText(std::span<const SignaturePiece>()), "");
}

TEST(Signature, FormEncodedValueIsTheValueAsTheFormCarriesIt) {
    EXPECT_EQ(formEncodedValue("2026-12-21 10:00:00"), "2026-12-21+10%3A00%3A00");
    EXPECT_EQ(formEncodedValue("a&b=Ж"), "a%26b%3D%D0%96");
    EXPECT_EQ(formEncodedValue("ORD-1.5_*"), "ORD-1.5_*");
}

} // namespace
} // namespace tovra
