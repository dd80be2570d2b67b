#pragma once

#include "sandbox/CatalogueWriter.h"
#include "sandbox/PaymentSystem.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/WindowFixture.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tovra::test {

// One call as the test merchant (MerchantServer) received and recorded it.
struct RecordedCall {
    std::string path;                        // "/prepare" or "/complete"
    std::vector<std::string> fieldNames;     // in wire order
    std::map<std::string, std::string> form; // decoded values
    bool signatureMatches = false;           // sign_string is the md5 of the call's values and the secret key

    std::string field(const std::string& name) const;
};

// What the merchant answers: an HTTP status and a body.
struct MerchantAnswer {
    int status = 200;
    std::string body;
};

// The merchant's two endpoints, "/prepare" and "/complete", on a loopback server. It checks every call's
// sign_string against the secret key it is told, and answers as the test says; by default it echoes the ids,
// gives merchant_prepare_id 17 to a Prepare and merchant_confirm_id 99 to a Complete, and error 0.
class MerchantServer {
public:
    MerchantServer();

    std::string prepareUrl() const { return fServer.url("/prepare"); }
    std::string completeUrl() const { return fServer.url("/complete"); }

    void setSecretKey(std::string key);
    void setAnswer(std::function<MerchantAnswer(const RecordedCall&)> answer);
    std::vector<RecordedCall> calls() const;

    static MerchantAnswer echo(const RecordedCall& call);

private:
    LoopbackServer fServer;
    mutable std::mutex fMutex;
    std::string fSecretKey = "secret";
    std::function<MerchantAnswer(const RecordedCall&)> fAnswer = echo;
    std::vector<RecordedCall> fCalls;
};

// A scenario with every value filled, so that a test changes only what it is about.
TTovrAPIScenario makeScenario(int id, const std::string& action, const std::string& repError, int successor = 0);

// The catalogue document for list signed with the key in privateKeyFile, but carrying the signature made for
// signedList: a tampered catalogue.
std::string catalogueWithSignatureOf(const TTovraScenarioList& list, const TTovraScenarioList& signedList,
                                     const std::filesystem::path& privateKeyFile);

// The catalogue document for list whose sign is signedText encrypted with the key in privateKeyFile, in place of
// the digest of its integrity text.
std::string catalogueSigningText(const TTovraScenarioList& list, const std::string& signedText,
                                 const std::filesystem::path& privateKeyFile);

// A window started against a payment system serving `catalogue` (signed with a key whose public half lies as
// "public.pem" beside the window's program file) and a merchant; the settings boxes are filled for the merchant.
class ServerWindowFixture : public WindowFixture {
protected:
    ServerWindowFixture();
    // The window goes first: its requester holds connections open that the servers would otherwise wait on.
    void TearDown() override { window.reset(); }

    // Starts the payment system with the catalogue, then creates the window with the given settings (the
    // fixture's own when none); returns the log's size after start.
    std::size_t start(TTovraScenarioList list);
    std::size_t start(TTovraScenarioList list, WindowSettings windowSettings);
    std::size_t logSize() const { return toolkit.log.size(); }
    TfrmTOVRAAPI& form() { return *window; }
    void press(TfrmTOVRAAPI::Action action) { window->invoke(action); }

    KeyFiles keys;
    MerchantServer merchant;
    std::unique_ptr<sandbox::PaymentSystem> payments;
    TTovraScenarioList catalogue;
};

// The three-scenario catalogue most tests use: a Prepare leading on to a Complete, and a stand-alone Prepare
// expecting an error code.
TTovraScenarioList chainCatalogue();

} // namespace tovra::test
