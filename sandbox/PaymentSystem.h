#pragma once

#include "client/ApiRecords.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tovra::sandbox {

struct PaymentSystemSettings {
    // The only address served (the sandbox is a test peer, never a service for the network): start() refuses
    // any other.
    std::string host = "127.0.0.1";
    int port = 0; // 0: any free port
    // The RSA private key that signs the catalogue and decrypts the reports.
    std::filesystem::path privateKeyFile;
    // What the catalogue offers. An empty url_reg is replaced by this server's own report address.
    TTovraScenarioList catalogue;
    // When set, asked for what the catalogue offers on every download instead of catalogue (and setCatalogue),
    // from the server's threads: a scenario file that may change while the sandbox runs. url_reg as above.
    std::function<TTovraScenarioList()> catalogueSource;
};

// One report as the report endpoint received and judged it.
struct ReceivedReport {
    std::string url_prepare;
    std::string url_complete;
    std::string service_id;
    std::string merchant_user_id;
    std::string sign;         // the decrypted digest
    bool signMatches = false; // whether the digest covers the four values
    std::string register_status;
    std::string register_message;
};

// The payment system's side: serves the signed catalogue at "/xml/tovra_api_scenario2.xml" and registers reports
// posted to "/api/register". Runs on its own thread between start() and stop() (or destruction).
class PaymentSystem {
public:
    explicit PaymentSystem(PaymentSystemSettings settings);
    ~PaymentSystem();
    PaymentSystem(const PaymentSystem&) = delete;
    PaymentSystem& operator=(const PaymentSystem&) = delete;

    // Throws std::runtime_error with a clear message when the address cannot be bound. Does nothing while running.
    void start();
    void stop();

    int port() const;
    std::string catalogueUrl() const;
    std::string reportUrl() const;

    // Replaces what is served from the next request on with the catalogue, signed anew.
    void setCatalogue(TTovraScenarioList list);

    std::vector<ReceivedReport> reports() const;

private:
    friend class PaymentSystemProbe; // lets the tests serve broken and tampered documents

    // Replaces what is served from the next request on with a document exactly as given.
    void setCatalogueBody(std::string document);

    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

} // namespace tovra::sandbox
