#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovra {
class LogLines;
}

namespace tovra::report {

// Writes an XML document element by element as it goes, never holding it whole, so that a report of thousands of
// scenarios costs no more memory than its largest text. Every attribute value and text passes through printable()
// and is then escaped, so the document is well-formed XML 1.0 whatever the texts hold. Elements are indented by two
// blanks a level; an element with text keeps it on its own line.
class XmlWriter {
public:
    using Attribute = std::pair<std::string_view, std::string_view>;

    // Writes the XML declaration (version 1.0, UTF-8).
    explicit XmlWriter(std::ostream& out);
    // Closes what is still open.
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // Opens an element that will have children.
    void open(std::string_view name, std::initializer_list<Attribute> attributes = {});
    // An element without children.
    void empty(std::string_view name, std::initializer_list<Attribute> attributes = {});
    // An element holding only text.
    void textElement(std::string_view name, std::string_view text, std::initializer_list<Attribute> attributes = {});
    // An element holding lines of text, each followed by a line feed, written as they are given: the lines are
    // never joined into one text.
    void linesElement(std::string_view name, const std::vector<std::string>& lines,
                      std::initializer_list<Attribute> attributes = {});
    // The same for an activity log, whose lines go in pieces of many lines each.
    void linesElement(std::string_view name, const LogLines& lines, std::initializer_list<Attribute> attributes = {});
    // Closes the element opened last.
    void close();

    // Appends text escaped for an attribute value (quotes, tabs and line feeds as references) or for element
    // content. The text must already be printable().
    static void escapeAttribute(std::string& out, std::string_view text);
    static void escapeText(std::string& out, std::string_view text);

private:
    void startTag(std::string_view name, std::initializer_list<Attribute> attributes);
    // Ends the text element started last, and writes it.
    void endText(std::string_view name);

    // How much of an element's text is gathered before it is written.
    static constexpr std::size_t flushSize = 64 * 1024;

    std::ostream& fOut;
    std::vector<std::string> fOpen;
    std::string fScratch;
    std::string fPrintable; // a text changed by printable()
};

} // namespace tovra::report
