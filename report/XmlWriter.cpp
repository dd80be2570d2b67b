#include "report/XmlWriter.h"

#include "report/ReportText.h"

#include <ostream>

namespace tovra::report {

XmlWriter::XmlWriter(std::ostream& out) : fOut(out) {
    fOut << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

XmlWriter::~XmlWriter() {
    while (!fOpen.empty()) {
        close();
    }
}

namespace {

// The references that XML needs in content; an attribute value needs its quote too, and its tabs and line feeds,
// which a reader would otherwise turn into blanks.
void escape(std::string& out, std::string_view text, bool attribute) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        // Only "]]>" must be escaped in content; every ">" is, which is simpler and as valid.
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        default:
            out += c;
        }
    }
}

} // namespace

void XmlWriter::escapeAttribute(std::string& out, std::string_view text) {
    escape(out, text, true);
}

void XmlWriter::escapeText(std::string& out, std::string_view text) {
    escape(out, text, false);
}

void XmlWriter::startTag(std::string_view name, std::initializer_list<Attribute> attributes) {
    fScratch.assign(2 * fOpen.size(), ' ');
    fScratch += '<';
    fScratch += name;
    for (const auto& [attribute, value] : attributes) {
        fScratch += ' ';
        fScratch += attribute;
        fScratch += "=\"";
        escapeAttribute(fScratch, printable(value));
        fScratch += '"';
    }
}

void XmlWriter::open(std::string_view name, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += ">\n";
    fOut << fScratch;
    fOpen.emplace_back(name);
}

void XmlWriter::empty(std::string_view name, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += "/>\n";
    fOut << fScratch;
}

void XmlWriter::textElement(std::string_view name, std::string_view text, std::initializer_list<Attribute> attributes) {
    startTag(name, attributes);
    fScratch += '>';
    escapeText(fScratch, printable(text));
    fScratch += "</";
    fScratch += name;
    fScratch += ">\n";
    fOut << fScratch;
    // A report's largest text (a scenario's log) need not keep its room until the next one.
    if (fScratch.capacity() > 1024 * 1024) {
        fScratch = std::string();
    }
}

void XmlWriter::close() {
    fScratch.assign(2 * (fOpen.size() - 1), ' ');
    fScratch += "</";
    fScratch += fOpen.back();
    fScratch += ">\n";
    fOut << fScratch;
    fOpen.pop_back();
}

} // namespace tovra::report
