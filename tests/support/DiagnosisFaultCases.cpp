#include "tests/support/DiagnosisFaultCases.h"

namespace tovra::test {

std::string DiagnosisFaultCase::reasonFor(const std::string& peer) const {
    std::string text = reason;
    if (const std::size_t at = text.find("{peer}"); at != std::string::npos) {
        text.replace(at, 6, peer);
    }
    return text;
}

const std::vector<DiagnosisFaultCase>& diagnosisFaultCases() {
    using Kind = DiagnosisFaultCase::Kind;
    using F = sandbox::MerchantFaults;
    static const std::string refused =
        "error: expected 0, got -103 \"Signature check failed\" (the merchant refused the signature)";
    static const std::vector<DiagnosisFaultCase> cases = {
        {"WrongSecret", Kind::Signature, &F::signWithOtherSecret, refused},
        {"AmountWithDecimals", Kind::Signature, &F::signAmountWithDecimals, refused},
        {"FormEncodedValues", Kind::Signature, &F::signFormEncoded, refused},
        {"UpperCaseHex", Kind::Signature, &F::signUpperHex, refused},
        {"SecretWithLineFeed", Kind::Signature, &F::signSecretWithNewline, refused},
        {"SignTimeLeftOut", Kind::Signature, &F::signWithoutSignTime, refused},
        {"NotFound", Kind::NotFound, nullptr, "bad answer: HTTP status 404 \"Not Found\""},
        {"ConnectionRefused", Kind::Refused, nullptr, "no answer: connection refused ({peer})"},
        {"SilentMerchant", Kind::Silent, nullptr,
         "no answer: time limit of " + std::to_string(kSilentLimit.count()) + " ms passed ({peer})"},
        {"HtmlPage", Kind::HtmlPage, nullptr,
         "bad answer: not JSON: it begins \"<!DOCTYPE html><html><body>Internal error</body></html>\""},
    };
    return cases;
}

FaultyMerchant::FaultyMerchant(const DiagnosisFaultCase& c, const sandbox::SandboxAccount& account) {
    using Kind = DiagnosisFaultCase::Kind;
    if (c.kind == Kind::Signature) {
        sandbox::ReferenceMerchantSettings settings = sandbox::sandboxMerchantSettings(account);
        settings.faults.*c.fault = true;
        fReference = std::make_unique<sandbox::ReferenceMerchant>(std::move(settings));
        fReference->start();
        fBase = "http://127.0.0.1:" + std::to_string(fReference->port());
        return;
    }
    fServer = std::make_unique<LoopbackServer>();
    fBase = fServer->url("");
    if (c.kind == Kind::Refused) {
        fServer.reset(); // the port is released, and nobody listens on it
        return;
    }
    httplib::Server& server = fServer->server();
    for (const char* path : {"/prepare", "/complete"}) {
        switch (c.kind) {
        case Kind::NotFound:
            break; // httplib answers 404 for a path without a handler
        case Kind::Silent:
            server.Post(path, [this](const httplib::Request&, httplib::Response& response) {
                fHeld.wait(std::chrono::seconds(10));
                response.set_content("{}", "application/json");
            });
            break;
        case Kind::HtmlPage:
            server.Post(path, [](const httplib::Request&, httplib::Response& response) {
                response.set_content("<!DOCTYPE html><html><body>Internal error</body></html>", "text/html");
            });
            break;
        case Kind::Signature:
        case Kind::Refused:
            break;
        }
    }
    fServer->start();
}

FaultyMerchant::~FaultyMerchant() {
    fHeld.open(); // a silent handler lets go, so that its server stops at once
}

std::string FaultyMerchant::peer() const {
    return fBase.substr(std::string("http://").size());
}

} // namespace tovra::test
