#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra::test {

// A Markdown text as GitHub renders it, read with GitHub's own Markdown library (cmark-gfm with its table,
// strikethrough, autolink and tag filter extensions): what a reader of the page sees, for checks of a writer's
// output. Used by the tests and the fuzz targets alike, so it needs nothing of GoogleTest.
struct MarkdownView {
    std::vector<std::string> headings;
    // Every table's rows, header rows included, each as its cells' texts.
    std::vector<std::vector<std::string>> tableRows;
    // The text of every list item.
    std::vector<std::string> listItems;
    // The kind of every node that is neither a block this check expects (document, paragraph, heading, list, item,
    // table, row, cell) nor plain text, a line break within a paragraph or strong emphasis: "html_inline", "link",
    // "emph", "code", ... Outside text written right leaves none.
    std::vector<std::string> unexpected;
};

MarkdownView readMarkdown(std::string_view markdown);

} // namespace tovra::test
