// Placeholder until the requester lands.
#include "client/JsonText.h"

#include <nlohmann/json.hpp>

namespace tovra {

std::string jsonValueText(const nlohmann::json& value) { return value.is_string() ? value.get<std::string>() : ""; }

} // namespace tovra
