#include "report/detail/PageAssets.h"

#include "report/PageAssetTexts.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tovra::report::detail {
namespace {

// The CSP source that allows exactly this inline text: 'sha256-' and its digest in Base64.
std::string hashSource(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 of the page's inline text failed");
    }
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> base64{};
    const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digestSize));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(length)) +
           "'";
}

} // namespace

std::string_view pageStyle() {
    return assets::style;
}

std::string_view pageScript() {
    return assets::script;
}

const std::string& pageSecurityPolicy() {
    static const std::string policy = "default-src 'none'; style-src " + hashSource(assets::style) + "; script-src " +
                                      hashSource(assets::script) +
                                      "; img-src 'none'; base-uri 'none'; form-action 'none'";
    return policy;
}

} // namespace tovra::report::detail
