#pragma once

#include <string>
#include <string_view>

namespace tovra::report::detail {

// The page's style sheet and script, as every page inlines them.
std::string_view pageStyle();
std::string_view pageScript();

// The page's Content-Security-Policy: nothing may load, and only the page's own style sheet and script (by their
// SHA-256 digests) may apply and run. Markup that slipped into a page could neither fetch nor execute anything.
const std::string& pageSecurityPolicy();

} // namespace tovra::report::detail
