#include "client/CatalogueDocument.h"

#include "client/IntegerText.h"
#include "client/ScenarioElements.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovra {

namespace {

// Whitespace-only text is dropped (indentation is insignificant); comments and processing instructions are kept
// as nodes so that one standing beside a value makes that value more than plain text; the DOCTYPE is kept as a
// node only so that it can be refused.
constexpr unsigned int kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                       pugi::parse_wconv_attribute | pugi::parse_comments | pugi::parse_pi |
                                       pugi::parse_doctype;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// "line L, column C (offset O)" for a byte offset into text.
std::string positionText(std::string_view text, std::ptrdiff_t offset) {
    const TextPosition position = textPosition(text, static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column) + " (offset " +
           std::to_string(offset) + ")";
}

// pugixml places an element's offset at its name; errors point at the "<" before it.
std::size_t elementOffset(pugi::xml_node element) {
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(element.offset_debug() - 1, 0));
}

// What the reader needs beyond well-formedness as pugixml sees it: pugixml tolerates several root elements and
// does not process a DTD at all, so a document that declares entities would otherwise read with its references
// left unexpanded. Refusing any DOCTYPE is the safe form.
std::optional<std::string> structureError(std::string_view text, const pugi::xml_document& document) {
    int elements = 0;
    for (const pugi::xml_node node : document.children()) {
        // pugixml places these nodes after their "<!DOCTYPE " or "<"; the message points at the markup's start.
        if (node.type() == pugi::node_doctype) {
            const std::size_t start = text.rfind("<!", static_cast<std::size_t>(node.offset_debug()));
            return "DTD is prohibited at " + positionText(text, start == std::string_view::npos
                                                                    ? node.offset_debug()
                                                                    : static_cast<std::ptrdiff_t>(start));
        }
        if (node.type() == pugi::node_element && ++elements > 1) {
            return "More than one root element, the second at " + positionText(text, node.offset_debug() - 1);
        }
    }
    if (elements == 0) {
        return std::string("No root element");
    }
    return std::nullopt;
}

class ScenarioReader {
public:
    ScenarioReader(pugi::xml_node scenario, std::size_t ordinal, std::size_t position)
        : fScenario(scenario),
          fWhere("Scenario " + std::to_string(ordinal) + " (document position " + std::to_string(position) + "): ") {}

    std::string text(ScenarioElement element) const {
        return elementText(find(element), fWhere, scenarioElementName(element));
    }

    std::int32_t integer(ScenarioElement element) const {
        const pugi::xml_node node = find(element);
        const std::string value = elementText(node, fWhere, scenarioElementName(element));
        const auto number = parseInt32(value);
        if (!number) {
            throw CatalogueError(fWhere + "element \"" + scenarioElementName(element) +
                                     "\" is not a 32-bit integer: \"" + value + "\"",
                                 elementOffset(node));
        }
        return *number;
    }

    // Nothing reads as the empty text, one text node or CDATA section as its text; anything else is refused.
    static std::string elementText(pugi::xml_node element, const std::string& where, const char* name) {
        const pugi::xml_node first = element.first_child();
        if (!first) {
            return {};
        }
        if (first.next_sibling() || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) {
            throw CatalogueError(where + "element \"" + name + "\" holds more than plain text", elementOffset(element));
        }
        return first.value();
    }

private:
    pugi::xml_node find(ScenarioElement element) const {
        const pugi::xml_node node = fScenario.child(scenarioElementName(element));
        if (!node) {
            throw CatalogueError(fWhere + "element \"" + scenarioElementName(element) + "\" is missing",
                                 elementOffset(fScenario));
        }
        return node;
    }

    pugi::xml_node fScenario;
    std::string fWhere;
};

TTovrAPIScenario readScenario(const ScenarioReader& reader) {
    using enum ScenarioElement;
    TTovrAPIScenario scenario;
    scenario.scenario_id = reader.integer(scenario_id);
    scenario.scenario_name = reader.text(scenario_name);
    scenario.scenario_desc = reader.text(scenario_desc);
    scenario.req_tovra_trans_id = reader.text(req_tovra_trans_id);
    scenario.req_amount = reader.text(req_amount);
    scenario.req_merchant_trans_id = reader.text(req_merchant_trans_id);
    scenario.req_merchant_prepare_id = reader.text(req_merchant_prepare_id);
    scenario.req_action = reader.text(req_action);
    scenario.req_error = reader.text(req_error);
    scenario.req_error_note = reader.text(req_error_note);
    scenario.req_tovra_paydoc_id = reader.text(req_tovra_paydoc_id);
    scenario.req_secret_key = reader.text(req_secret_key);
    scenario.rep_tovra_trans_id = reader.text(rep_tovra_trans_id);
    scenario.rep_merchant_trans_id = reader.text(rep_merchant_trans_id);
    scenario.rep_merchant_prepare_id = reader.text(rep_merchant_prepare_id);
    scenario.rep_merchant_confirm_id = reader.text(rep_merchant_confirm_id);
    scenario.rep_error = reader.text(rep_error);
    scenario.rep_error_note = reader.text(rep_error_note);
    scenario.sc_goto = reader.integer(sc_goto);
    scenario.scenario_result = 0;
    return scenario;
}

} // namespace

std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list) {
    list.items.clear();

    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!parsed) {
        return std::string(parsed.description()) + " at " + positionText(text, parsed.offset);
    }
    if (auto error = structureError(text, document)) {
        return error;
    }

    const pugi::xml_node root = document.document_element();
    std::size_t position = 0;
    std::size_t scenarios = 0;
    for (const pugi::xml_node node : root.children()) {
        ++position;
        if (node.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = node.name();
        const auto topLevelText = [&] {
            return ScenarioReader::elementText(node, "Document position " + std::to_string(position) + ": ",
                                               node.name());
        };
        if (equalsIgnoringCase(name, kVersionElement)) {
            list.version = topLevelText();
        } else if (equalsIgnoringCase(name, kSignElement)) {
            list.sign = topLevelText();
        } else if (equalsIgnoringCase(name, kUrlRegElement)) {
            list.url_reg = topLevelText();
        } else if (equalsIgnoringCase(name, kScenarioElement)) {
            // An empty scenario ends the catalogue: nothing after it is read.
            if (!node.first_child()) {
                break;
            }
            list.items.push_back(readScenario(ScenarioReader(node, ++scenarios, position)));
        }
    }
    return std::nullopt;
}

TextPosition textPosition(std::string_view text, std::size_t offset) {
    const std::size_t end = std::min(offset, text.size());
    TextPosition position;
    std::size_t lineStart = 0;
    for (std::size_t at = text.find('\n'); at < end; at = text.find('\n', at + 1)) {
        ++position.line;
        lineStart = at + 1;
    }
    position.column = end - lineStart + 1;
    return position;
}

std::string catalogueIntegrityText(const TTovraScenarioList& list) {
    std::string text = list.version + ";" + std::to_string(list.items.size()) + ";";
    for (const TTovrAPIScenario& scenario : list.items) {
        text += std::to_string(scenario.scenario_id) + "=" + scenario.rep_error + ";";
    }
    for (const TTovrAPIScenario& scenario : list.items) {
        text += std::to_string(scenario.scenario_id) + "=" + std::to_string(scenario.sc_goto) + ";";
    }
    return text;
}

} // namespace tovra
