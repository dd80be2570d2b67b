#include "tests/report/ParsedPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tovra::test {
namespace {

void collect(const GumboNode& node, const std::function<bool(const GumboNode&)>& test,
             std::vector<const GumboNode*>& found) {
    if (node.type != GUMBO_NODE_ELEMENT && node.type != GUMBO_NODE_TEMPLATE) {
        return;
    }
    if (test(node)) {
        found.push_back(&node);
    }
    const GumboVector& children = node.v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        collect(*static_cast<const GumboNode*>(children.data[i]), test, found);
    }
}

void appendText(const GumboNode& node, std::string& out) {
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += node.v.text.text;
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboVector& children = node.v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            appendText(*static_cast<const GumboNode*>(children.data[i]), out);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace

ParsedPage::ParsedPage(std::string html)
    : fHtml(std::move(html)), fOutput(gumbo_parse_with_options(&kGumboDefaultOptions, fHtml.data(), fHtml.size())) {}

std::vector<const GumboNode*> ParsedPage::elements(const std::function<bool(const GumboNode&)>& test) const {
    std::vector<const GumboNode*> found;
    collect(root(), test, found);
    return found;
}

std::vector<const GumboNode*> ParsedPage::elementsWithClass(std::string_view name) const {
    return elements([name](const GumboNode& element) { return hasClass(element, name); });
}

const GumboNode* ParsedPage::byId(std::string_view id) const {
    const auto found = elements([id](const GumboNode& element) { return attribute(element, "id") == id; });
    EXPECT_EQ(found.size(), 1u) << "elements with the id " << id;
    return found.empty() ? nullptr : found.front();
}

std::string ParsedPage::tagName(const GumboNode& element) {
    std::string name;
    if (element.v.element.tag != GUMBO_TAG_UNKNOWN) {
        name = gumbo_normalized_tagname(element.v.element.tag);
    } else {
        GumboStringPiece piece = element.v.element.original_tag;
        gumbo_tag_from_original_text(&piece);
        name.assign(piece.data, piece.length);
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::string ParsedPage::attribute(const GumboNode& element, std::string_view name) {
    const GumboAttribute* found = gumbo_get_attribute(&element.v.element.attributes, std::string(name).c_str());
    return found == nullptr ? std::string() : std::string(found->value);
}

bool ParsedPage::hasAttribute(const GumboNode& element, std::string_view name) {
    return gumbo_get_attribute(&element.v.element.attributes, std::string(name).c_str()) != nullptr;
}

bool ParsedPage::hasClass(const GumboNode& element, std::string_view name) {
    std::istringstream classes(attribute(element, "class"));
    std::string word;
    while (classes >> word) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

std::string ParsedPage::text(const GumboNode& node) {
    std::string out;
    appendText(node, out);
    return out;
}

} // namespace tovra::test
