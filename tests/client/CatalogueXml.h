#pragma once

#include "tests/support/CatalogueRecords.h"

#include <map>
#include <string>

namespace tovra::test {

inline const char* const kElementNames[] = {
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

inline std::string elementValue(const TTovrAPIScenario& s, const std::string& name) {
    const std::map<std::string, std::string> values{
        {"scenario_id", std::to_string(s.scenario_id)},
        {"scenario_name", s.scenario_name},
        {"scenario_desc", s.scenario_desc},
        {"req_tovra_trans_id", s.req_tovra_trans_id},
        {"req_amount", s.req_amount},
        {"req_merchant_trans_id", s.req_merchant_trans_id},
        {"req_merchant_prepare_id", s.req_merchant_prepare_id},
        {"req_action", s.req_action},
        {"req_error", s.req_error},
        {"req_error_note", s.req_error_note},
        {"req_tovra_paydoc_id", s.req_tovra_paydoc_id},
        {"req_secret_key", s.req_secret_key},
        {"rep_tovra_trans_id", s.rep_tovra_trans_id},
        {"rep_merchant_trans_id", s.rep_merchant_trans_id},
        {"rep_merchant_prepare_id", s.rep_merchant_prepare_id},
        {"rep_merchant_confirm_id", s.rep_merchant_confirm_id},
        {"rep_error", s.rep_error},
        {"rep_error_note", s.rep_error_note},
        {"goto", std::to_string(s.sc_goto)},
    };
    return values.at(name);
}

// The markup of sampleScenario(id), indented as a hand-written catalogue would be. `edits` replaces the whole
// markup of the named elements (an empty text drops the element); `extra` goes before the nineteen.
inline std::string scenarioXml(int id, const std::map<std::string, std::string>& edits = {},
                               const std::string& extra = {}, const std::string& tag = "scenario") {
    const TTovrAPIScenario sample = sampleScenario(id);
    std::string xml = "  <" + tag + ">\n" + extra;
    for (const char* name : kElementNames) {
        const auto edit = edits.find(name);
        const std::string markup = edit != edits.end()
                                       ? edit->second
                                       : "<" + std::string(name) + ">" + elementValue(sample, name) + "</" + name + ">";
        if (!markup.empty()) {
            xml += "    " + markup + "\n";
        }
    }
    return xml + "  </" + tag + ">\n";
}

inline std::string catalogue(const std::string& inner, const std::string& root = "tovra_api") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n" + inner + "</" + root + ">\n";
}

} // namespace tovra::test
