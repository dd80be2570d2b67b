#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tovra::test {

// One Prepare or Complete call as the payment system sends it, signed in the test.
struct MerchantCall {
    std::string tovra_trans_id = "500001";
    std::string service_id;
    std::string merchant_trans_id;
    std::string merchant_prepare_id;
    std::string amount;
    std::string action = "0";
    std::string error = "0";
    std::string error_note;
    std::string sign_time = "2026-12-20 10:00:00";
    std::string sign_string;
    std::string tovra_paydoc_id = "700001";

    // Sets sign_string as the payment system computes it, with the test's own MD5, so that the merchant's digest
    // is checked against an independent one.
    MerchantCall& sign(const std::string& secretKey);
    // The eleven fields in wire order, as name/value pairs.
    std::vector<std::pair<std::string, std::string>> fields() const;
};

// Form-encodes name/value pairs (every byte but letters, digits and "*-._" escaped, space as "+").
std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields);

// Posts a form body to path and parses the answer; an answer that is no JSON fails the calling test.
nlohmann::json postForm(httplib::Client& client, const std::string& path, const std::string& body);

} // namespace tovra::test
