#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// One text in application/x-www-form-urlencoded form: ASCII letters, digits and "*-._" stay, a space becomes
// "+", every other byte "%XX" with upper-case hex digits. The text's bytes are taken as they are (UTF-8).
std::string formEncode(std::string_view text);

// The body of a form post: each field, written "name=value", is split at its first "=" (a field without one is
// a name alone), both halves are encoded, and the pairs are joined with "&" in list order.
std::string formBody(const std::vector<std::string>& fields);

} // namespace tovra
