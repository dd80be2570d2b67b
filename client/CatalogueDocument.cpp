#include "client/CatalogueDocument.h"

#include "client/Charset.h"
#include "client/IntegerText.h"
#include "client/ScenarioElements.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovra {

namespace {

// Whitespace-only text is dropped (indentation is insignificant); comments and processing instructions are kept
// as nodes so that one standing beside a value makes that value more than plain text; the DOCTYPE is kept as a
// node only so that it can be refused.
constexpr unsigned int kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                       pugi::parse_wconv_attribute | pugi::parse_comments | pugi::parse_pi |
                                       pugi::parse_doctype;

// Where the reader's messages point, as lines and columns of the document as it came.
using PositionOf = std::function<TextPosition(std::size_t)>;

// "line L, column C (offset O)" for a byte offset into the document.
std::string positionText(const PositionOf& where, std::ptrdiff_t offset) {
    const TextPosition position = where(static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column) + " (offset " +
           std::to_string(offset) + ")";
}

// The line feeds of a text, a bit for each byte, taken before the parser writes into the text (it ends names and
// values with zero bytes and closes up what escapes and line ends leave), so that positions stay those of the text
// as it came. An eighth of the text's size, against a copy of it.
class LineFeeds {
public:
    explicit LineFeeds(std::string_view text) : fBits((text.size() + 63) / 64), fSize(text.size()) {
        for (std::size_t word = 0; word < fBits.size(); ++word) {
            const std::string_view part = text.substr(word * 64, 64);
            std::uint64_t bits = 0;
#if defined(__SSE2__)
            if (part.size() == 64) {
                const __m128i feed = _mm_set1_epi8('\n');
                for (std::size_t block = 0; block < 4; ++block) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part.data() + 16 * block));
                    const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
                    bits |= std::uint64_t{mask} << (16 * block);
                }
                fBits[word] = bits;
                continue;
            }
#endif
            for (std::size_t i = 0; i < part.size(); ++i) {
                bits |= std::uint64_t{part[i] == '\n'} << i;
            }
            fBits[word] = bits;
        }
    }

    // As textPosition gives it for the text as it came.
    TextPosition at(std::size_t offset) const {
        const std::size_t end = std::min(offset, fSize);
        TextPosition position;
        std::size_t lineStart = 0;
        for (std::size_t word = 0; word * 64 < end; ++word) {
            std::uint64_t bits = fBits[word];
            if (end - word * 64 < 64) {
                bits &= (std::uint64_t{1} << (end - word * 64)) - 1;
            }
            if (bits != 0) {
                position.line += static_cast<std::size_t>(std::popcount(bits));
                lineStart = word * 64 + static_cast<std::size_t>(64 - std::countl_zero(bits));
            }
        }
        position.column = end - lineStart + 1;
        return position;
    }

private:
    std::vector<std::uint64_t> fBits;
    std::size_t fSize;
};

// pugixml places an element's offset at its name; errors point at the "<" before it.
std::size_t elementOffset(pugi::xml_node element) {
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(element.offset_debug() - 1, 0));
}

// What the reader needs beyond well-formedness as pugixml sees it: pugixml tolerates several root elements and
// does not process a DTD at all, so a document that declares entities would otherwise read with its references
// left unexpanded. Refusing any DOCTYPE is the safe form. text may be the text as the parser left it: the
// markup before a DOCTYPE's value, which the message's place is looked up in, is never written into.
std::optional<std::string> structureError(std::string_view text, const PositionOf& where,
                                          const pugi::xml_document& document) {
    int elements = 0;
    for (const pugi::xml_node node : document.children()) {
        // pugixml places these nodes after their "<!DOCTYPE " or "<"; the message points at the markup's start.
        if (node.type() == pugi::node_doctype) {
            const std::size_t start = text.rfind("<!", static_cast<std::size_t>(node.offset_debug()));
            return "DTD is prohibited at " + positionText(where, start == std::string_view::npos
                                                                     ? node.offset_debug()
                                                                     : static_cast<std::ptrdiff_t>(start));
        }
        if (node.type() == pugi::node_element && ++elements > 1) {
            return "More than one root element, the second at " + positionText(where, node.offset_debug() - 1);
        }
    }
    if (elements == 0) {
        return std::string("No root element");
    }
    return std::nullopt;
}

// A pugixml node whose null test is inline. Each of pugixml's accessors, operator! and the bool conversion
// included, is a call into its shared library; reading a large catalogue makes millions of these tests, so they
// read the wrapped pointer directly. Converts implicitly, as the accessors return plain nodes.
class Node : public pugi::xml_node {
public:
    Node() : pugi::xml_node(nullNode()) {}
    Node(const pugi::xml_node& node) : pugi::xml_node(node) {}

    bool null() const { return _root == nullptr; }

private:
    static const pugi::xml_node& nullNode() {
        static const pugi::xml_node kNull;
        return kNull;
    }
};

// Nothing reads as the empty text, one text node or CDATA section as its text; anything else (null here) is refused.
const char* plainText(pugi::xml_node element) {
    const Node first = element.first_child();
    if (first.null()) {
        return "";
    }
    if (!Node(first.next_sibling()).null()) {
        return nullptr;
    }
    const pugi::xml_node_type type = first.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata ? first.value() : nullptr;
}

// A scenario element and where it stands, for the messages of its errors, which are put together only when one is
// thrown.
struct ScenarioPlace {
    pugi::xml_node node;
    std::size_t ordinal;
    std::size_t position;

    [[noreturn]] void fail(ScenarioElement element, std::string_view why, pugi::xml_node about) const {
        throw CatalogueError("Scenario " + std::to_string(ordinal) + " (document position " + std::to_string(position) +
                                 "): element \"" + scenarioElementName(element) + "\" " + std::string(why),
                             elementOffset(about));
    }
};

// The first child of each of the nineteen names, found in one pass over the scenario's children. Catalogues list
// them in order, so the name after the last one found is tried first. Like pugixml's child(name), any node with a
// name counts.
std::array<Node, kScenarioElementCount> scenarioChildren(pugi::xml_node scenario) {
    std::array<Node, kScenarioElementCount> found;
    std::size_t expected = 0;
    for (Node child = scenario.first_child(); !child.null(); child = child.next_sibling()) {
        const char* name = child.name();
        if (*name == '\0') {
            continue;
        }
        std::size_t index = expected;
        if (index >= kScenarioElementCount || std::strcmp(name, kScenarioElementNames[index]) != 0) {
            index = 0;
            while (index < kScenarioElementCount && std::strcmp(name, kScenarioElementNames[index]) != 0) {
                ++index;
            }
            if (index == kScenarioElementCount) {
                continue;
            }
        }
        if (found[index].null()) {
            found[index] = child;
        }
        expected = index + 1;
    }
    return found;
}

// Reads the nineteen values in element order, so that the first fault in that order is the one reported.
void readScenario(const ScenarioPlace& place, TTovrAPIScenario& scenario) {
    const auto children = scenarioChildren(place.node);
    const auto text = [&](ScenarioElement element) {
        const Node& node = children[static_cast<std::size_t>(element)];
        if (node.null()) {
            place.fail(element, "is missing", place.node);
        }
        const char* value = plainText(node);
        if (value == nullptr) {
            place.fail(element, "holds more than plain text", node);
        }
        return value;
    };
    const auto integer = [&](ScenarioElement element) {
        const char* value = text(element);
        const auto number = parseInt32(value);
        if (!number) {
            place.fail(element, "is not a 32-bit integer: \"" + std::string(value) + "\"",
                       children[static_cast<std::size_t>(element)]);
        }
        return *number;
    };
    using enum ScenarioElement;
    scenario.scenario_id = integer(scenario_id);
    scenario.scenario_name = text(scenario_name);
    scenario.scenario_desc = text(scenario_desc);
    scenario.req_tovra_trans_id = text(req_tovra_trans_id);
    scenario.req_amount = text(req_amount);
    scenario.req_merchant_trans_id = text(req_merchant_trans_id);
    scenario.req_merchant_prepare_id = text(req_merchant_prepare_id);
    scenario.req_action = text(req_action);
    scenario.req_error = text(req_error);
    scenario.req_error_note = text(req_error_note);
    scenario.req_tovra_paydoc_id = text(req_tovra_paydoc_id);
    scenario.req_secret_key = text(req_secret_key);
    scenario.rep_tovra_trans_id = text(rep_tovra_trans_id);
    scenario.rep_merchant_trans_id = text(rep_merchant_trans_id);
    scenario.rep_merchant_prepare_id = text(rep_merchant_prepare_id);
    scenario.rep_merchant_confirm_id = text(rep_merchant_confirm_id);
    scenario.rep_error = text(rep_error);
    scenario.rep_error_note = text(rep_error_note);
    scenario.sc_goto = integer(sc_goto);
    scenario.scenario_result = 0;
}

// Reads the parsed document into list; text is the document's text, as it came or as the parser left it.
// scenarioOffsets, when given, receives each scenario's offset.
std::optional<std::string> readParsed(const pugi::xml_document& document, const pugi::xml_parse_result& parsed,
                                      std::string_view text, const PositionOf& where, TTovraScenarioList& list,
                                      std::vector<std::size_t>* scenarioOffsets = nullptr) {
    if (!parsed) {
        return std::string(parsed.description()) + " at " + positionText(where, parsed.offset);
    }
    if (auto error = structureError(text, where, document)) {
        return error;
    }

    const pugi::xml_node root = document.document_element();
    const auto isScenario = [](pugi::xml_node node) {
        return node.type() == pugi::node_element && equalsIgnoringAsciiCase(node.name(), kScenarioElement);
    };
    list.items.reserve(static_cast<std::size_t>(std::count_if(root.begin(), root.end(), isScenario)));

    std::size_t position = 0;
    std::size_t scenarios = 0;
    for (const pugi::xml_node node : root.children()) {
        ++position;
        if (node.type() != pugi::node_element) {
            continue;
        }
        const std::string_view name = node.name();
        const auto topLevelText = [&] {
            const char* value = plainText(node);
            if (value == nullptr) {
                throw CatalogueError("Document position " + std::to_string(position) + ": element \"" +
                                         std::string(name) + "\" holds more than plain text",
                                     elementOffset(node));
            }
            return value;
        };
        // The scenarios come first: nearly every node is one.
        if (equalsIgnoringAsciiCase(name, kScenarioElement)) {
            // An empty scenario ends the catalogue: nothing after it is read.
            if (!node.first_child()) {
                break;
            }
            // Read in place; a scenario that fails leaves nothing of itself behind.
            try {
                readScenario({node, ++scenarios, position}, list.items.emplace_back());
            } catch (...) {
                list.items.pop_back();
                throw;
            }
            if (scenarioOffsets != nullptr) {
                scenarioOffsets->push_back(elementOffset(node));
            }
        } else if (equalsIgnoringAsciiCase(name, kVersionElement)) {
            list.version = topLevelText();
        } else if (equalsIgnoringAsciiCase(name, kSignElement)) {
            list.sign = topLevelText();
        } else if (equalsIgnoringAsciiCase(name, kUrlRegElement)) {
            list.url_reg = topLevelText();
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list) {
    list.items.clear();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    return readParsed(
        document, parsed, text, [text](std::size_t offset) { return textPosition(text, offset); }, list);
}

std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list,
                                                 std::vector<std::size_t>& scenarioOffsets) {
    list.items.clear();
    scenarioOffsets.clear();
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    return readParsed(
        document, parsed, text, [text](std::size_t offset) { return textPosition(text, offset); }, list,
        &scenarioOffsets);
}

std::optional<std::string> readOwnedCatalogueDocument(std::string text, TTovraScenarioList& list) {
    list.items.clear();
    const LineFeeds lineFeeds(text);
    // The zero byte a string keeps after its characters is parsed with them, as pugixml ends the copy it makes
    // otherwise with one: without it pugixml takes the text's last character for the end, and an error there would
    // be placed one byte early. pugixml writes only zero bytes where a parse ends, so that byte stays the zero it
    // must be; appending one instead would copy the whole text whenever the string has no room left.
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer_inplace(text.data(), text.size() + 1, kParseOptions, pugi::encoding_utf8);
    return readParsed(
        document, parsed, text, [&lineFeeds](std::size_t offset) { return lineFeeds.at(offset); }, list);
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
    // Written into a text sized for the longest numbers and then cut to what was written: one pass, no appends.
    constexpr std::size_t kNumber = 11; // "-2147483648"
    std::size_t size = list.version.size() + 1 + 20 + 1;
    for (const TTovrAPIScenario& scenario : list.items) {
        size += (kNumber + 1 + scenario.rep_error.size() + 1) + (kNumber + 1 + kNumber + 1);
    }
    std::string text(size, '\0');
    char* out = text.data();
    char* const end = out + text.size();
    const auto put = [&out](std::string_view part) { out = std::copy(part.begin(), part.end(), out); };
    const auto number = [&out, end](auto value) { out = std::to_chars(out, end, value).ptr; };
    put(list.version);
    put(";");
    number(list.items.size());
    put(";");
    for (const TTovrAPIScenario& scenario : list.items) {
        number(scenario.scenario_id);
        put("=");
        put(scenario.rep_error);
        put(";");
    }
    for (const TTovrAPIScenario& scenario : list.items) {
        number(scenario.scenario_id);
        put("=");
        number(scenario.sc_goto);
        put(";");
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

} // namespace tovra
