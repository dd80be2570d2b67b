#pragma once

#include <nlohmann/json_fwd.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The text a JSON value stands for in an answer field: a string as itself (escapes decoded); a number as a
// double written in general format with at most 15 significant digits (fixed notation without trailing zeros
// when it has at most 15 digits before the point and is not below 0.00001 in magnitude, else scientific such as
// 1.23456789012346E18), with the locale's decimal separator; true and false as "true" and "false"; null, an
// object or an array as the empty text.
std::string jsonValueText(const nlohmann::json& value);

// The same with a given decimal separator in place of the locale's.
std::string jsonValueText(const nlohmann::json& value, std::string_view separator);

// A member of a JSON answer object, looked up by its exact name, and the text it is read into.
struct JsonField {
    const char* name;
    std::string* text;
};

// Reads an answer body that should be a JSON object: each member present is stored, as jsonValueText gives it,
// in its field, in the order given; absent members leave their fields as they are. When the body is no JSON
// object, returns why, beginning with `what` ("The answer is not a JSON object"). Never throws for bad input.
std::optional<std::string> readJsonFields(std::string_view body, std::string_view what,
                                          std::initializer_list<JsonField> fields);

} // namespace tovra
