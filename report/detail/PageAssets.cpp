#include "report/detail/PageAssets.h"

#include <string>

#include "crypto/Sha256.h"
#include "report/PageAssetTexts.h"

namespace tovra::report::detail {
namespace {

// The CSP source that allows exactly this inline text: 'sha256-' and its digest in Base64.
std::string hashSource(std::string_view text) {
    return "'sha256-" + base64(sha256(text)) + "'";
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
