#include "sandbox/CatalogueWriter.h"

#include "client/CatalogueDocument.h"
#include "client/ScenarioElements.h"
#include "client/uJSONRequester.h"
#include "crypto/RSAOpenSSL.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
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

// What each element of a scenario means, for a file that a user starts from. A comment cannot hold "--" (pugixml
// writes it as "- -"), so none of these does.
constexpr std::array<const char*, kScenarioElementCount> kMeanings = {
    "The scenario's number (a 32-bit integer); another scenario's goto names it.",
    "A short name, shown in the bench's scenario chooser and activity log.",
    "What the scenario proves, shown in the bench's list and activity log.",
    "The tovra_trans_id the call sends.",
    "The amount the call sends, as it stands.",
    "Appended to the merchant_trans_id typed into the bench (the order id base) to give the merchant_trans_id sent.",
    "The merchant_prepare_id a Complete sends: %s stands for the id the last Prepare was answered with, %% for a "
    "percent sign; any other text is sent as it is. A Prepare sends none.",
    "0 for a Prepare (sent to the Prepare URL), 1 for a Complete (sent to the Complete URL).",
    "The error the payment system reports in the call: 0, or a negative code (on a Complete it cancels the payment).",
    "The error_note the call sends.",
    "The tovra_paydoc_id the call sends.",
    "Appended to the secret key typed into the bench to give the key that signs the call: any text here makes the "
    "signature wrong.",
    "The tovra_trans_id the answer should echo. Required, but the bench compares the echo with what it sent instead.",
    "The merchant_trans_id the answer should echo. Required, but the bench compares the echo with what it sent.",
    "The merchant_prepare_id expected back. Required, not compared.",
    "The merchant_confirm_id expected back. Required, not compared.",
    "The error the merchant must answer with: 0 for success, or its error code. The bench's verdict compares it, and "
    "the catalogue's signature covers it.",
    "The error_note expected back. Required, not compared.",
    "The scenario_id of the scenario that runs next once this one has passed (a chain), 0 for none. The catalogue's "
    "signature covers it.",
};

constexpr const char* kFileIntroduction = R"(
  A scenario file for tovra-sandbox: serve it with the sandbox's option "scenarios FILE", and check it first
  with its option "check FILE" (tovra-sandbox -h lists them). An XML comment cannot hold two hyphens in a row.

  Each scenario is one call to the merchant (a Prepare or a Complete) and the answer it must get. Every
  scenario holds all nineteen elements below, in this order; a value may be empty, except scenario_id and goto.
  The first scenario explains each element. A scenario element with nothing inside ends the catalogue.

  The sandbox sets url_reg to its own report address and replaces sign with its own signature whenever it
  serves the file, so both may stay empty. Edit the file while the sandbox runs: the next catalogue download
  (a reload in the bench) reads it again.
)";

void addComment(pugi::xml_node parent, const std::string& text) {
    parent.append_child(pugi::node_comment).set_value((" " + text + " ").c_str());
}

void addScenario(pugi::xml_node root, const TTovrAPIScenario& scenario, bool explained = false) {
    using enum ScenarioElement;
    const auto explain = [&](pugi::xml_node parent, ScenarioElement element) {
        if (explained) {
            addComment(parent, kMeanings[static_cast<std::size_t>(element)]);
        }
    };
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
    explain(element, scenario_id);
    addValue(element, scenarioElementName(scenario_id), std::to_string(scenario.scenario_id));
    for (const auto& [name, value] : texts) {
        explain(element, name);
        addValue(element, scenarioElementName(name), *value);
    }
    explain(element, sc_goto);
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

// The catalogue document: signed when sign is given, explained for a user to start from when commented.
std::string writeDocument(const TTovraScenarioList& list, const std::string& sign, bool commented) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    if (commented) {
        document.append_child(pugi::node_comment).set_value(kFileIntroduction);
    }
    pugi::xml_node root = document.append_child(kCatalogueRootElement);
    if (commented) {
        addComment(root, "Any text naming this version of the scenarios; the signature covers it.");
    }
    addValue(root, kVersionElement, list.version);
    addValue(root, kUrlRegElement, list.url_reg);
    bool first = true;
    for (const TTovrAPIScenario& scenario : list.items) {
        addScenario(root, scenario, commented && first);
        first = false;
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

} // namespace

std::string writeSignedCatalogue(const TTovraScenarioList& list, const std::filesystem::path& privateKeyFile) {
    return writeDocument(list, signIntegrityText(list, privateKeyFile), false);
}

std::string writeScenarioFile(const TTovraScenarioList& list) {
    TTovraScenarioList unsigned_ = list;
    unsigned_.url_reg.clear();
    return writeDocument(unsigned_, "", true);
}

} // namespace tovra::sandbox
