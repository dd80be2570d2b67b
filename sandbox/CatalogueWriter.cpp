#include "sandbox/CatalogueWriter.h"

#include "client/CatalogueDocument.h"
#include "client/ScenarioElements.h"
#include "crypto/RSAOpenSSL.h"

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tovra::sandbox {

namespace {

bool isXmlWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The reader drops whitespace-only text nodes, so such a value travels as a CDATA section, which it keeps. A value
// with a carriage return stays text, because only a character reference keeps that character from becoming a line
// feed when the document is read (see writeSignedCatalogue).
void addValue(pugi::xml_node parent, const char* name, const std::string& value) {
    pugi::xml_node element = parent.append_child(name);
    if (value.empty()) {
        return;
    }
    const bool blank =
        std::all_of(value.begin(), value.end(), isXmlWhitespace) && value.find('\r') == std::string::npos;
    element.append_child(blank ? pugi::node_cdata : pugi::node_pcdata).set_value(value.c_str());
}

void addScenario(pugi::xml_node root, const TTovrAPIScenario& scenario) {
    using enum ScenarioElement;
    pugi::xml_node element = root.append_child(kScenarioElement);
    const std::pair<ScenarioElement, const std::string*> texts[] = {
        {scenario_name, &scenario.scenario_name},
        {scenario_desc, &scenario.scenario_desc},
        {req_tovra_trans_id, &scenario.req_tovra_trans_id},
        {req_amount, &scenario.req_amount},
        {req_merchant_trans_id, &scenario.req_merchant_trans_id},
        {req_merchant_prepare_id, &scenario.req_merchant_prepare_id},
        {req_action, &scenario.req_action},
        {req_error, &scenario.req_error},
        {req_error_note, &scenario.req_error_note},
        {req_tovra_paydoc_id, &scenario.req_tovra_paydoc_id},
        {req_secret_key, &scenario.req_secret_key},
        {rep_tovra_trans_id, &scenario.rep_tovra_trans_id},
        {rep_merchant_trans_id, &scenario.rep_merchant_trans_id},
        {rep_merchant_prepare_id, &scenario.rep_merchant_prepare_id},
        {rep_merchant_confirm_id, &scenario.rep_merchant_confirm_id},
        {rep_error, &scenario.rep_error},
        {rep_error_note, &scenario.rep_error_note},
    };
    addValue(element, scenarioElementName(scenario_id), std::to_string(scenario.scenario_id));
    for (const auto& [name, value] : texts) {
        addValue(element, scenarioElementName(name), *value);
    }
    addValue(element, scenarioElementName(sc_goto), std::to_string(scenario.sc_goto));
}

// Signed with the client's own integrity rule (catalogueIntegrityText) on purpose, unlike the reference merchant's
// independent digest: the catalogue must verify in the bench whatever that rule is, so the two must never drift.
std::string signIntegrityText(const TTovraScenarioList& list, const std::filesystem::path& privateKeyFile) {
    const TRSAOpenSSL cipher("", privateKeyFile.string());
    TRSAData data;
    data.DecryptedData = TTovraRequester::md5(catalogueIntegrityText(list));
    cipher.PrivateEncrypt(data);
    if (data.ErrorResult != 0) {
        throw std::runtime_error("The catalogue could not be signed with " + privateKeyFile.string() + ": " +
                                 data.ErrorMessage);
    }
    return data.CryptedData;
}

} // namespace

std::string writeSignedCatalogue(const TTovraScenarioList& list, const std::filesystem::path& privateKeyFile) {
    const std::string sign = signIntegrityText(list, privateKeyFile);

    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    pugi::xml_node root = document.append_child(kCatalogueRootElement);
    addValue(root, kVersionElement, list.version);
    addValue(root, kUrlRegElement, list.url_reg);
    for (const TTovrAPIScenario& scenario : list.items) {
        addScenario(root, scenario);
    }
    addValue(root, kSignElement, sign);

    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    // pugixml writes carriage returns as they are, and the indentation holds none: every one comes from a text value.
    std::string text = out.str();
    for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at)) {
        text.replace(at, 1, "&#13;");
    }
    return text;
}

} // namespace tovra::sandbox
