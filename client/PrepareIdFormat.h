#pragma once

#include <string>
#include <string_view>

namespace tovra {

// Formats a scenario's merchant_prepare_id template with one text argument, the way printf would with "%s" and a
// single string, but without ever handing the catalogue's text to a printf-family function:
// - "%s" with an optional "-" flag, width and precision ("%-10.4s") is replaced by the argument; width and
//   precision count characters (UTF-8 code points), not bytes;
// - "%%" gives one "%";
// - every other character is copied unchanged.
// Any other directive, a second "%s" or a lone "%" throws std::invalid_argument with the message
// "Format '<template>' invalid or incompatible with argument".
std::string formatPrepareId(std::string_view format, std::string_view argument);

} // namespace tovra
