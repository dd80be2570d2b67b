#pragma once

#include <string>

namespace tovra::bench {

// What the bare run of a catalogue needs: the addresses, the account and where its files go.
struct BareRunSettings {
    std::string catalogueUrl;
    std::string publicKeyFile; // PEM, the payment system's public key
    std::string prepareUrl;
    std::string completeUrl;
    std::string serviceId;
    std::string secretKey;
    std::string orderIdBase; // merchant_trans_id's base
    std::string logFolder;   // the daily request log, "yyyymmdd.log"
    std::string junitFile;
};

// The console run written with the bare libraries, as the runner's baseline: the catalogue fetched with libcurl,
// read in place with pugixml into records reserved for its scenarios, its integrity text digested and its sign
// checked with OpenSSL against the key file; then every chain of the catalogue from its head, each scenario one
// signed form POST (the same eleven fields, signature and headers as the runner sends) on one libcurl handle,
// its JSON answer read with nlohmann and judged as the runner judges it, the request and the answer of every
// exchange appended to the request log (opened and closed for each entry); at the end a JUnit file with each
// scenario's verdict and time, written beside, synced and renamed, and its folder synced. It keeps no activity log.
// Gives the number of scenarios that failed, or -1 when the catalogue could not be had.
int bareRun(const BareRunSettings& settings);

} // namespace tovra::bench
