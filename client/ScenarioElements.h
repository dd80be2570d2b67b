#pragma once

#include <array>
#include <cstddef>

namespace tovra {

// The element names of a catalogue document, spelled once for its reader and its writer.

// The child elements of a `scenario` element, in the order a catalogue lists them. Each is named after the
// record's field it fills; sc_goto is the element "goto".
enum class ScenarioElement : std::size_t {
    scenario_id,
    scenario_name,
    scenario_desc,
    req_tovra_trans_id,
    req_amount,
    req_merchant_trans_id,
    req_merchant_prepare_id,
    req_action,
    req_error,
    req_error_note,
    req_tovra_paydoc_id,
    req_secret_key,
    rep_tovra_trans_id,
    rep_merchant_trans_id,
    rep_merchant_prepare_id,
    rep_merchant_confirm_id,
    rep_error,
    rep_error_note,
    sc_goto,
};

inline constexpr std::size_t kScenarioElementCount = 19;

inline constexpr std::array<const char*, kScenarioElementCount> kScenarioElementNames = {
    "scenario_id",
    "scenario_name",
    "scenario_desc",
    "req_tovra_trans_id",
    "req_amount",
    "req_merchant_trans_id",
    "req_merchant_prepare_id",
    "req_action",
    "req_error",
    "req_error_note",
    "req_tovra_paydoc_id",
    "req_secret_key",
    "rep_tovra_trans_id",
    "rep_merchant_trans_id",
    "rep_merchant_prepare_id",
    "rep_merchant_confirm_id",
    "rep_error",
    "rep_error_note",
    "goto",
};

constexpr const char* scenarioElementName(ScenarioElement element) {
    return kScenarioElementNames[static_cast<std::size_t>(element)];
}

// The children of the root element. The reader matches these ignoring case and reads any root element's name;
// the writer uses them as spelled here.
inline constexpr const char* kCatalogueRootElement = "tovra_api";
inline constexpr const char* kVersionElement = "version";
inline constexpr const char* kSignElement = "sign";
inline constexpr const char* kUrlRegElement = "url_reg";
inline constexpr const char* kScenarioElement = "scenario";

} // namespace tovra
