#include "tests/report/MarkdownView.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <set>
#include <stdexcept>

namespace tovra::test {
namespace {

struct ParserFree {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

// The text a reader sees in a node: its text and code literals, a soft line break as a blank.
std::string textOf(cmark_node* node) {
    std::string text;
    for (cmark_node* child = cmark_node_first_child(node); child != nullptr; child = cmark_node_next(child)) {
        const cmark_node_type type = cmark_node_get_type(child);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
            text += cmark_node_get_literal(child);
        } else if (type == CMARK_NODE_SOFTBREAK) {
            text += ' ';
        } else {
            text += textOf(child);
        }
    }
    return text;
}

void visit(cmark_node* node, MarkdownView& view) {
    static const std::set<std::string> expected = {"document", "paragraph", "heading",      "list",
                                                   "item",     "text",      "softbreak",    "strong",
                                                   "table",    "table_row", "table_header", "table_cell"};
    const std::string kind = cmark_node_get_type_string(node);
    if (!expected.count(kind)) {
        view.unexpected.push_back(kind);
    }
    if (kind == "heading") {
        view.headings.push_back(textOf(node));
    } else if (kind == "item") {
        view.listItems.push_back(textOf(node));
    } else if (kind == "table_row" || kind == "table_header") {
        std::vector<std::string> cells;
        for (cmark_node* cell = cmark_node_first_child(node); cell != nullptr; cell = cmark_node_next(cell)) {
            cells.push_back(textOf(cell));
        }
        view.tableRows.push_back(cells);
    }
    for (cmark_node* child = cmark_node_first_child(node); child != nullptr; child = cmark_node_next(child)) {
        visit(child, view);
    }
}

} // namespace

MarkdownView readMarkdown(std::string_view markdown) {
    cmark_gfm_core_extensions_ensure_registered();
    const std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    if (!parser) {
        throw std::runtime_error("cmark-gfm could not make a parser");
    }
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter"}) {
        cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
        if (extension == nullptr || cmark_parser_attach_syntax_extension(parser.get(), extension) == 0) {
            throw std::runtime_error(std::string("cmark-gfm has no extension ") + name);
        }
    }
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    const std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    if (!document) {
        throw std::runtime_error("cmark-gfm could not parse the text");
    }
    MarkdownView view;
    visit(document.get(), view);
    return view;
}

} // namespace tovra::test
