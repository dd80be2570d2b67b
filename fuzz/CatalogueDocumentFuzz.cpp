// The scenario catalogue as it arrives: a parser message, a CatalogueError, or a list. A list read from any
// document, written out again as plain markup, reads back the same, and its integrity text can always be made.
#include "client/CatalogueDocument.h"

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace {

using tovra::TTovrAPIScenario;
using tovra::TTovraScenarioList;
using tovra::fuzz::broken;

// Markup characters, white space (which the reader would drop or fold) and control bytes go as character
// references; every other byte as it is.
std::string escaped(const std::string& value) {
    std::string markup;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
            markup += "&#" + std::to_string(byte) + ";";
        } else {
            markup += c;
        }
    }
    return markup;
}

void element(std::string& markup, const char* name, const std::string& value) {
    markup += std::string("<") + name + ">" + escaped(value) + "</" + name + ">\n";
}

std::string written(const TTovraScenarioList& list) {
    std::string markup = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tovra_api>\n";
    element(markup, "version", list.version);
    element(markup, "sign", list.sign);
    element(markup, "url_reg", list.url_reg);
    for (const TTovrAPIScenario& s : list.items) {
        markup += "<scenario>\n";
        element(markup, "scenario_id", std::to_string(s.scenario_id));
        element(markup, "scenario_name", s.scenario_name);
        element(markup, "scenario_desc", s.scenario_desc);
        element(markup, "req_tovra_trans_id", s.req_tovra_trans_id);
        element(markup, "req_amount", s.req_amount);
        element(markup, "req_merchant_trans_id", s.req_merchant_trans_id);
        element(markup, "req_merchant_prepare_id", s.req_merchant_prepare_id);
        element(markup, "req_action", s.req_action);
        element(markup, "req_error", s.req_error);
        element(markup, "req_error_note", s.req_error_note);
        element(markup, "req_tovra_paydoc_id", s.req_tovra_paydoc_id);
        element(markup, "req_secret_key", s.req_secret_key);
        element(markup, "rep_tovra_trans_id", s.rep_tovra_trans_id);
        element(markup, "rep_merchant_trans_id", s.rep_merchant_trans_id);
        element(markup, "rep_merchant_prepare_id", s.rep_merchant_prepare_id);
        element(markup, "rep_merchant_confirm_id", s.rep_merchant_confirm_id);
        element(markup, "rep_error", s.rep_error);
        element(markup, "rep_error_note", s.rep_error_note);
        element(markup, "goto", std::to_string(s.sc_goto));
        markup += "</scenario>\n";
    }
    return markup + "</tovra_api>\n";
}

bool sameScenario(const TTovrAPIScenario& a, const TTovrAPIScenario& b) {
    return a.scenario_id == b.scenario_id && a.scenario_name == b.scenario_name && a.scenario_desc == b.scenario_desc &&
           a.req_tovra_trans_id == b.req_tovra_trans_id && a.req_amount == b.req_amount &&
           a.req_merchant_trans_id == b.req_merchant_trans_id &&
           a.req_merchant_prepare_id == b.req_merchant_prepare_id && a.req_action == b.req_action &&
           a.req_error == b.req_error && a.req_error_note == b.req_error_note &&
           a.req_tovra_paydoc_id == b.req_tovra_paydoc_id && a.req_secret_key == b.req_secret_key &&
           a.rep_tovra_trans_id == b.rep_tovra_trans_id && a.rep_merchant_trans_id == b.rep_merchant_trans_id &&
           a.rep_merchant_prepare_id == b.rep_merchant_prepare_id &&
           a.rep_merchant_confirm_id == b.rep_merchant_confirm_id && a.rep_error == b.rep_error &&
           a.rep_error_note == b.rep_error_note && a.sc_goto == b.sc_goto && a.scenario_result == b.scenario_result;
}

bool sameList(const TTovraScenarioList& a, const TTovraScenarioList& b) {
    if (a.version != b.version || a.sign != b.sign || a.url_reg != b.url_reg || a.items.size() != b.items.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!sameScenario(a.items[i], b.items[i])) {
            return false;
        }
    }
    return true;
}

// How one reading ended: its parse error, or its CatalogueError's message and offset.
struct Ending {
    std::optional<std::string> problem;
    std::string malformed;
    std::optional<std::size_t> malformedAt;
};

template <typename Read> Ending endingOf(std::string_view text, Read read, TTovraScenarioList& list) {
    Ending ending;
    try {
        ending.problem = read(list);
    } catch (const tovra::CatalogueError& e) {
        ending.malformed = e.what();
        ending.malformedAt = e.offset();
    } catch (const std::exception& e) {
        broken(std::string("undocumented exception: ") + e.what(), text);
    }
    return ending;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tovra::fuzz::asText(data, size);
    TTovraScenarioList list;
    list.items.emplace_back(); // left from an earlier download
    const Ending ending = endingOf(
        text, [text](TTovraScenarioList& into) { return tovra::readCatalogueDocument(text, into); }, list);

    // Read where it lies, the same text must end the same way, with the same messages and records.
    TTovraScenarioList inPlace;
    inPlace.items.emplace_back();
    const Ending inPlaceEnding = endingOf(
        text, [text](TTovraScenarioList& into) { return tovra::readOwnedCatalogueDocument(std::string(text), into); },
        inPlace);
    if (inPlaceEnding.problem != ending.problem || inPlaceEnding.malformed != ending.malformed ||
        inPlaceEnding.malformedAt != ending.malformedAt || !sameList(inPlace, list)) {
        broken("read where it lies, the document reads otherwise", text);
    }

    if (!ending.malformed.empty()) {
        return 0;
    }
    std::optional<std::string> problem = ending.problem;
    if (problem) {
        if (!list.items.empty()) {
            broken("a document that is not well-formed left scenarios: " + *problem, text);
        }
        return 0;
    }

    std::string integrity;
    try {
        integrity = tovra::catalogueIntegrityText(list);
    } catch (const std::exception& e) {
        broken(std::string("the integrity text threw: ") + e.what(), text);
    }
    if (integrity.rfind(list.version + ";" + std::to_string(list.items.size()) + ";", 0) != 0) {
        broken("the integrity text does not begin with the version and the count", integrity);
    }

    const std::string again = written(list);
    TTovraScenarioList reread;
    try {
        problem = tovra::readCatalogueDocument(again, reread);
    } catch (const std::exception& e) {
        broken(std::string("a written list does not read back: ") + e.what(), again);
    }
    if (problem) {
        broken("a written list is not well-formed: " + *problem, again);
    }
    if (!sameList(list, reread)) {
        broken("a written list reads back otherwise", again);
    }
    return 0;
}
