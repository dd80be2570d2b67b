// The run page with outside texts (catalogue names, a merchant's answers, errors) of any bytes, parsed back by an
// HTML5 parser (gumbo, as browsers parse): no text changes the page's structure, and each reads back as exactly
// its allowed characters.
#include "report/HtmlPage.h"

#include "fuzz/FuzzSupport.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using tovra::fuzz::broken;

// The input cut at NUL bytes into up to eleven texts; missing ones are empty.
std::vector<std::string> fields(std::string_view input) {
    std::vector<std::string> result;
    while (result.size() < 11) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        result.emplace_back(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    return result;
}

// Four scenarios, the first two a chain: passed, failed, errored, not run; every text from the input.
tovra::report::RunReport reportOf(const std::vector<std::string>& f) {
    tovra::report::RunReport report;
    report.catalogue.version = f[0];
    report.catalogueUrl = f[1];
    report.prepareUrl = f[2];
    report.serviceId = f[2];
    for (int id = 1; id <= 4; ++id) {
        tovra::TTovrAPIScenario scenario;
        scenario.scenario_id = id;
        scenario.sc_goto = id == 1 ? 2 : 0;
        report.catalogue.items.push_back(scenario);
    }
    report.catalogue.items[0].scenario_name = f[3];
    report.catalogue.items[0].scenario_desc = f[4];
    report.catalogue.items[1].scenario_name = f[6];
    report.catalogue.items[2].scenario_name = f[8];
    report.catalogue.items[3].scenario_name = f[10];
    using Verdict = tovra::ScenarioRecord::Verdict;
    tovra::ScenarioRecord passed{0, Verdict::Passed, {}, {f[5]}, {}, {}, {}};
    tovra::ScenarioRecord failed{1, Verdict::Failed, {f[7]}, {f[7], f[5]}, {}, {}, {}};
    tovra::ScenarioRecord error{2, Verdict::Error, {}, {}, f[9], {}, {}};
    report.records = {passed, failed, error, std::nullopt};
    return report;
}

// Each text made "x" (an empty one left empty): the page every text's page must have the shape of.
std::vector<std::string> neutral(std::vector<std::string> f) {
    for (std::string& text : f) {
        text = text.empty() ? "" : "x";
    }
    return f;
}

struct Reading {
    std::string shape;              // every element's name and attribute names, in document order
    std::vector<std::string> names; // the text of each element of class "name"
    std::string heading;            // the text of the h1
};

std::string textOf(const GumboNode& node) {
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE || node.type == GUMBO_NODE_CDATA) {
        return node.v.text.text;
    }
    std::string text;
    if (node.type == GUMBO_NODE_ELEMENT) {
        for (unsigned i = 0; i < node.v.element.children.length; ++i) {
            text += textOf(*static_cast<const GumboNode*>(node.v.element.children.data[i]));
        }
    }
    return text;
}

void read(const GumboNode& node, Reading& reading) {
    if (node.type != GUMBO_NODE_ELEMENT) {
        return;
    }
    const GumboElement& element = node.v.element;
    reading.shape += '<';
    reading.shape.append(element.original_tag.data, std::min<std::size_t>(element.original_tag.length, 12));
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        reading.shape += ' ';
        reading.shape += static_cast<const GumboAttribute*>(element.attributes.data[i])->name;
    }
    const GumboAttribute* classes = gumbo_get_attribute(&element.attributes, "class");
    if (classes != nullptr && std::string_view(classes->value) == "name") {
        reading.names.push_back(textOf(node));
    }
    if (element.tag == GUMBO_TAG_H1) {
        reading.heading = textOf(node);
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        read(*static_cast<const GumboNode*>(element.children.data[i]), reading);
    }
}

Reading parse(const std::string& html) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    Reading reading;
    read(*output->root, reading);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return reading;
}

// What a reader must get of an outside text, worked out apart from the page's writer and its rule: each
// well-formed UTF-8 sequence (no overlong form, no surrogate, nothing above U+10FFFF) whose character the reports'
// rule keeps (tab, line feed, no other control, no noncharacter) as it is; anything else, each bad byte on its
// own, as U+FFFD.
std::string allowed(std::string_view text) {
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
            if ((next & 0xC0u) != 0x80u) {
                length = 0;
                break;
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        const bool wellFormed = length > 0 && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
                                !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        const bool permitted = code == 0x9 || code == 0xA || (code >= 0x20 && code < 0x7F) ||
                               (code >= 0xA0 && !(code >= 0xFDD0 && code <= 0xFDEF) && (code & 0xFFFEu) != 0xFFFEu);
        if (wellFormed && permitted) {
            result.append(text, i, length);
            i += length;
        } else {
            result += "\xEF\xBF\xBD";
            i += wellFormed ? length : 1;
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = tovra::fuzz::asText(data, size);
    const std::vector<std::string> f = fields(input);
    const std::string html = tovra::report::htmlPage(reportOf(f));
    const Reading page = parse(html);
    // The shape depends only on which texts are empty: made once for each such set.
    static std::map<std::vector<std::string>, std::string> shapes;
    const std::vector<std::string> plainFields = neutral(f);
    auto shape = shapes.find(plainFields);
    if (shape == shapes.end()) {
        shape = shapes.emplace(plainFields, parse(tovra::report::htmlPage(reportOf(plainFields))).shape).first;
    }
    if (page.shape != shape->second) {
        broken("an outside text changed the page's structure", input);
    }
    if (!tovra::fuzz::isValidUtf8(html)) {
        broken("the page is not valid UTF-8", input);
    }
    const std::vector<std::string> expected = {f[3], f[6], f[8], f[10]};
    if (page.names.size() != expected.size()) {
        broken("the page has not one name per scenario", input);
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Read back exactly: nothing lost, nothing added, every character the rule keeps still there.
        if (page.names[i] != allowed(expected[i])) {
            broken("a scenario's name does not read back as its allowed characters", expected[i]);
        }
    }
    if (page.heading != (f[0].empty() ? std::string("No catalogue") : "Catalogue " + allowed(f[0]))) {
        broken("the catalogue's version does not read back", f[0]);
    }
    return 0;
}
