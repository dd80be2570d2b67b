#pragma once

#include <gumbo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::test {

// A page parsed by an HTML5 parser of its own (gumbo), as a browser would build its tree, for looking at what a
// reader would get: elements, their attributes and their text.
class ParsedPage {
public:
    explicit ParsedPage(std::string html);

    // Every element for which the test holds, in document order.
    std::vector<const GumboNode*> elements(const std::function<bool(const GumboNode&)>& test) const;
    std::vector<const GumboNode*> elementsWithClass(std::string_view name) const;
    // The one element with the id; fails the test and gives null when there is none.
    const GumboNode* byId(std::string_view id) const;

    // The element's name as written ("div", "rect"), in lower case.
    static std::string tagName(const GumboNode& element);
    // An attribute's value; empty when the element has none.
    static std::string attribute(const GumboNode& element, std::string_view name);
    static bool hasAttribute(const GumboNode& element, std::string_view name);
    static bool hasClass(const GumboNode& element, std::string_view name);
    // Every text below the node, concatenated, as a browser's textContent.
    static std::string text(const GumboNode& node);

    const GumboNode& root() const { return *fOutput->root; }

private:
    struct Release {
        void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    };
    std::string fHtml; // gumbo's tree points into it
    std::unique_ptr<GumboOutput, Release> fOutput;
};

} // namespace tovra::test
