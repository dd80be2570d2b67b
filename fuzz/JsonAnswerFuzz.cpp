// The merchant's answer as the requester reads it: never an exception, every field text valid UTF-8, and a
// number shown as its value to 15 significant digits.
#include "client/JsonText.h"

#include "fuzz/FuzzSupport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <regex>
#include <string>

namespace {

using tovra::fuzz::broken;

// The general format's shape with "." as the separator: digits, an optional fraction, an optional exponent.
bool looksLikeGeneralFormat(const std::string& text) {
    static const std::regex shape(R"(-?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?(E-?[1-9][0-9]*)?)");
    return std::regex_match(text, shape);
}

void checkNumberText(const nlohmann::json& value, std::string_view body) {
    const double number = value.get<double>();
    const std::string text = tovra::jsonValueText(value, ".");
    if (!std::isfinite(number)) {
        if (!text.empty()) {
            broken("a number out of range has a text", body);
        }
        return;
    }
    if (!looksLikeGeneralFormat(text)) {
        broken("number text is not in general format: " + text, body);
    }
    std::string readable = text;
    if (const auto e = readable.find('E'); e != std::string::npos) {
        readable[e] = 'e';
    }
    const double shown = std::strtod(readable.c_str(), nullptr);
    // Rounding to 15 significant digits moves the value by at most half a unit in the 15th digit.
    if (std::fabs(shown - number) > std::fabs(number) * 1e-14 + 1e-300) {
        broken("number text " + text + " is not the value", body);
    }
    const std::string withComma = tovra::jsonValueText(value, ",");
    std::string expected = text;
    if (const auto point = expected.find('.'); point != std::string::npos) {
        expected[point] = ',';
    }
    if (withComma != expected) {
        broken("the separator changes more than the point: " + withComma, body);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = tovra::fuzz::asText(data, size);
    std::string tovraTransId = "unset";
    std::string merchantPrepareId = "unset";
    std::string error = "unset";
    std::string errorNote = "unset";
    std::optional<std::string> problem;
    try {
        problem = tovra::readJsonFields(body, "The answer",
                                        {
                                            {"tovra_trans_id", &tovraTransId},
                                            {"merchant_prepare_id", &merchantPrepareId},
                                            {"error", &error},
                                            {"error_note", &errorNote},
                                        });
    } catch (const std::exception& e) {
        broken(std::string("readJsonFields threw: ") + e.what(), body);
    }
    if (problem) {
        if (problem->rfind("The answer ", 0) != 0) {
            broken("the refusal does not begin with what was read: " + *problem, body);
        }
        if (tovraTransId != "unset" || merchantPrepareId != "unset" || error != "unset" || errorNote != "unset") {
            broken("a refused answer filled a field", body);
        }
        return 0;
    }
    for (const std::string* text : {&tovraTransId, &merchantPrepareId, &error, &errorNote}) {
        if (!tovra::fuzz::isValidUtf8(*text)) {
            broken("a field's text is not valid UTF-8", body);
        }
    }
    // The same document, to see what each field held.
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object()) {
        broken("an answer that is no JSON object was accepted", body);
    }
    for (const auto& [name, value] : document.items()) {
        if (value.is_number()) {
            checkNumberText(value, body);
        }
    }
    return 0;
}
