// The usual mistakes of a merchant's signature check: for each, a digest made the test's own way (its own MD5,
// its own text), and the variant that the doctor names for it.
#include "doctor/SignatureVariants.h"

#include "client/Signature.h"
#include "client/uJSONRequester.h"
#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>

namespace tovra::doctor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kSecret = "Kx9vQ2mZ7pLw";

// A Complete whose sign_time a form encodes (a space and colons).
TTovraAPIParams completeCall() {
    TTovraAPIParams call;
    call.tovra_trans_id = "500001";
    call.service_id = "20117";
    call.merchant_trans_id = "ORDER-4";
    call.merchant_prepare_id = "17";
    call.amount = "12000";
    call.action = "1";
    call.sign_time = "2026-12-20 10:00:00";
    call.secret_key = kSecret;
    return call;
}

// The call's signed text in the test's own words, with any piece replaced.
struct Text {
    std::string tovra_trans_id = "500001";
    std::string service_id = "20117";
    std::string secret = kSecret;
    std::string merchant_trans_id = "ORDER-4";
    std::string merchant_prepare_id = "17";
    std::string amount = "12000";
    std::string action = "1";
    std::string sign_time = "2026-12-20 10:00:00";

    std::string digest() const {
        return test::md5Hex(tovra_trans_id + service_id + secret + merchant_trans_id + merchant_prepare_id + amount +
                            action + sign_time);
    }
};

std::string capitals(std::string digest) {
    for (char& c : digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digest;
}

struct VariantCase {
    std::string name;
    std::function<void(TTovraAPIParams&)> call; // the call as the bench signs it, from completeCall()
    std::function<std::string()> theirs;        // the merchant's digest
    std::string id;                             // the variant named; empty: the digests match; "-": none found
    std::string described = "";                 // a part of its description
};
void PrintTo(const VariantCase& c, std::ostream* os) {
    *os << c.name;
}

const auto asSent = [](TTovraAPIParams&) {};

template <typename Change> std::function<std::string()> digestOf(Change change) {
    return [change] {
        Text text;
        change(text);
        return text.digest();
    };
}

const VariantCase kVariants[] = {
    {"TheSameDigest", asSent, digestOf([](Text&) {}), ""},
    {"SecretWithLineFeed", asSent, digestOf([](Text& t) { t.secret += "\n"; }), "secret-newline", "a line feed"},
    {"SecretWithCrLf", asSent, digestOf([](Text& t) { t.secret += "\r\n"; }), "secret-crlf", "CR LF"},
    {"SecretWithSpace", asSent, digestOf([](Text& t) { t.secret += " "; }), "secret-space", "a space"},
    {"SecretTrimmed", [](TTovraAPIParams& c) { c.secret_key = " " + kSecret + "\t"; }, digestOf([](Text&) {}),
     "secret-trimmed", "without the blanks"},
    {"AmountWithTwoDecimals", asSent, digestOf([](Text& t) { t.amount = "12000.00"; }), "amount-decimal",
     "\"12000.00\" for \"12000\""},
    {"AmountWithDecimalComma", asSent, digestOf([](Text& t) { t.amount = "12000,00"; }), "amount-comma",
     "\"12000,00\""},
    {"AmountAsAnInteger", [](TTovraAPIParams& c) { c.amount = "12000.50"; },
     digestOf([](Text& t) { t.amount = "12000"; }), "amount-integer", "\"12000\" for \"12000.50\""},
    {"AmountAsAFloatPrints", [](TTovraAPIParams& c) { c.amount = "12000.50"; },
     digestOf([](Text& t) { t.amount = "12000.5"; }), "amount-float", "\"12000.5\""},
    {"AmountInMinorUnits", asSent, digestOf([](Text& t) { t.amount = "1200000"; }), "amount-minor-units",
     "\"1200000\""},
    {"ValuesFormEncoded", [](TTovraAPIParams& c) { c.merchant_trans_id = "ORDER 4"; }, digestOf([](Text& t) {
         t.merchant_trans_id = "ORDER+4";
         t.sign_time = "2026-12-20+10%3A00%3A00";
     }),
     "form-encoded", "\"ORDER+4\" for \"ORDER 4\""},
    {"HashedAsUtf8", [](TTovraAPIParams& c) { c.merchant_trans_id = "Заказ-4"; },
     digestOf([](Text& t) { t.merchant_trans_id = "Заказ-4"; }), "utf8-bytes", "UTF-8"},
    {"SignTimeLeftOut", asSent, digestOf([](Text& t) { t.sign_time = ""; }), "no-sign-time", "sign_time left out"},
    {"PrepareIdLeftOut", asSent, digestOf([](Text& t) { t.merchant_prepare_id = ""; }), "no-merchant-prepare-id",
     "merchant_prepare_id left out"},
    {"SecretLeftOut", asSent, digestOf([](Text& t) { t.secret = ""; }), "no-secret-key", "the secret key left out"},
    {"AmountAndActionSwapped", asSent, digestOf([](Text& t) { std::swap(t.amount, t.action); }), "swap-amount-action",
     "amount and action swapped"},
    {"SecretAndServiceSwapped", asSent, digestOf([](Text& t) { std::swap(t.service_id, t.secret); }),
     "swap-service-id-secret-key", "service_id and secret_key swapped"},
    {"SignTimeThreeHoursLater", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-20 13:00:00"; }),
     "sign-time-+03:00", "3 hours later"},
    {"SignTimeOfIndiaAcrossMidnight", [](TTovraAPIParams& c) { c.sign_time = "2026-12-31 20:00:00"; },
     digestOf([](Text& t) { t.sign_time = "2027-01-01 01:30:00"; }), "sign-time-+05:30", "5:30 hours later"},
    {"SignTimeFourteenHoursEarlier", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-19 20:00:00"; }),
     "sign-time--14:00", "14 hours earlier"},
    {"SignTimeOfAnotherClock", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-20 09:59:53"; }), "sign-time--7s",
     "7 seconds earlier"},
    {"SignTimeFiveMinutesLater", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-20 10:05:00"; }),
     "sign-time-+300s", "300 seconds later"},
    {"SignTimeWithT", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-20T10:00:00"; }), "sign-time-iso", "\"T\""},
    {"UpperCaseHex", asSent, [] { return capitals(Text{}.digest()); }, "upper-hex", "upper-case hex"},
    {"AmountWithDecimalsInUpperCaseHex", asSent,
     [] {
         Text text;
         text.amount = "12000.00";
         return capitals(text.digest());
     },
     "amount-decimal+upper-hex", "two decimals: \"12000.00\" for \"12000\", and the digest in upper-case hex"},
    {"AnotherSecret", asSent, digestOf([](Text& t) { t.secret = "another-key"; }), "-"},
    {"SignTimeADayLater", asSent, digestOf([](Text& t) { t.sign_time = "2026-12-21 10:00:00"; }), "-"},
};

class SignatureVariantSearch : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SignatureVariantSearch, NamesTheMistakeThatReproducesTheirDigest) {
    TTovraAPIParams call = completeCall();
    GetParam().call(call);
    const std::string theirs = GetParam().theirs();

    const VariantSearch search = searchVariants(call, {}, theirs);

    EXPECT_EQ(search.ours, TTovraRequester::md5(signatureText(call)));
    if (GetParam().id.empty()) {
        EXPECT_TRUE(search.same);
        EXPECT_FALSE(search.found);
        return;
    }
    EXPECT_FALSE(search.same);
    if (GetParam().id == "-") {
        EXPECT_FALSE(search.found) << search.found->id;
        EXPECT_GT(search.tried, 700u);
        return;
    }
    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.found->id, GetParam().id);
    EXPECT_EQ(search.found->digest(), theirs);
    EXPECT_THAT(search.found->description, HasSubstr(GetParam().described));
    EXPECT_THAT(search.found->description, Not(HasSubstr(kSecret)));
    EXPECT_THAT(search.found->maskedText(), Not(HasSubstr(kSecret)));
    EXPECT_EQ(search.found->maskedText().find("<secret key: ") != std::string::npos, GetParam().id != "no-secret-key");
}

INSTANTIATE_TEST_SUITE_P(Mistakes, SignatureVariantSearch, ::testing::ValuesIn(kVariants), test::CaseName());

TEST(SignatureVariants, FormEncodedValuesAreThoseTheFormCarried) {
    // Pasted from a form that escaped the hyphen and wrote the escapes in lower case.
    const WireValues wire = {{"merchant_trans_id", "ORDER%2d4"}, {"sign_time", "2026-12-20+10%3a00%3a00"}};
    Text text;
    text.merchant_trans_id = "ORDER%2d4";
    text.sign_time = "2026-12-20+10%3a00%3a00";

    const VariantSearch search = searchVariants(completeCall(), wire, text.digest());

    ASSERT_TRUE(search.found);
    EXPECT_EQ(search.found->id, "form-encoded");
    EXPECT_THAT(search.found->maskedText(), HasSubstr("ORDER%2d4"));
}

TEST(SignatureVariants, EachTextOnceNoneTheBenchsAndNoneShowsTheSecret) {
    TTovraAPIParams call = completeCall();
    call.merchant_prepare_id = ""; // left out, it would sign the bench's text
    const std::string ours = TTovraRequester::md5(signatureText(call));
    std::set<std::string> ids;
    std::set<std::string> digests = {ours};
    const std::vector<SignatureVariant> variants = signatureVariants(call, {});
    for (const SignatureVariant& variant : variants) {
        EXPECT_TRUE(ids.insert(variant.id).second) << variant.id;
        EXPECT_TRUE(digests.insert(variant.digest()).second) << variant.id;
        EXPECT_FALSE(variant.upperHex);
        EXPECT_THAT(variant.description, Not(HasSubstr(kSecret))) << variant.id;
        EXPECT_THAT(variant.maskedText(), Not(HasSubstr(kSecret))) << variant.id;
        EXPECT_NE(variant.id, "no-merchant-prepare-id");
    }
    EXPECT_TRUE(ids.count("utf8-bytes") == 0) << "an ASCII text hashes alike either way";
}

TEST(SignatureVariants, AmountAndSignTimeOfNoKnownFormGiveNoVariantsOfTheirs) {
    TTovraAPIParams call = completeCall();
    call.amount = "1.2e4";
    call.sign_time = "20.12.2026 10:00";
    for (const SignatureVariant& variant : signatureVariants(call, {})) {
        EXPECT_FALSE(variant.id.starts_with("amount-")) << variant.id;
        EXPECT_FALSE(variant.id.starts_with("sign-time-")) << variant.id;
    }
}

TEST(SignatureVariants, DigestsAreThirtyTwoHexDigitsInEitherCase) {
    EXPECT_TRUE(isHexDigest("0123456789abcdef0123456789ABCDEF"));
    for (const char* text : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                             "0123456789abcdef0123456789abcdeg", " 123456789abcdef0123456789abcdef"}) {
        EXPECT_FALSE(isHexDigest(text)) << text;
    }
}

TEST(SignatureVariants, ValuesAreShownSoThatATerminalTakesThemAsText) {
    EXPECT_EQ(quotedValue("a\"b\\c\nd\re\tf"), "\"a\\\"b\\\\c\\nd\\re\\tf\"");
    EXPECT_EQ(terminalText("\x1b[2J"), "\xEF\xBF\xBD[2J");
}

} // namespace
} // namespace tovra::doctor
