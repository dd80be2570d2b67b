#include "tests/sandbox/MerchantCall.h"

#include "tests/support/Digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace tovra::test {

MerchantCall& MerchantCall::sign(const std::string& secretKey) {
    sign_string = md5Hex(tovra_trans_id + service_id + secretKey + merchant_trans_id + merchant_prepare_id + amount +
                         action + sign_time);
    return *this;
}

std::vector<std::pair<std::string, std::string>> MerchantCall::fields() const {
    return {
        {"tovra_trans_id", tovra_trans_id},
        {"service_id", service_id},
        {"merchant_trans_id", merchant_trans_id},
        {"merchant_prepare_id", merchant_prepare_id},
        {"amount", amount},
        {"action", action},
        {"error", error},
        {"error_note", error_note},
        {"sign_time", sign_time},
        {"sign_string", sign_string},
        {"tovra_paydoc_id", tovra_paydoc_id},
    };
}

std::string formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    const auto encode = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                c == '*' || c == '-' || c == '.' || c == '_') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                std::array<char, 4> escape{};
                std::snprintf(escape.data(), escape.size(), "%%%02X", byte);
                out += escape.data();
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        body += (body.empty() ? "" : "&") + encode(name) + "=" + encode(value);
    }
    return body;
}

nlohmann::json postForm(httplib::Client& client, const std::string& path, const std::string& body) {
    const auto result = client.Post(path, body, "application/x-www-form-urlencoded");
    if (!result) {
        ADD_FAILURE() << "POST " << path << " failed: " << httplib::to_string(result.error());
        return {};
    }
    const auto json = nlohmann::json::parse(result->body, nullptr, false);
    if (!json.is_object()) {
        ADD_FAILURE() << "POST " << path << " answered with no JSON object: " << result->body;
        return {};
    }
    return json;
}

} // namespace tovra::test
