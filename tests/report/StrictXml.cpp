#include "tests/report/StrictXml.h"

#include <libxml/parser.h>

#include <climits>
#include <memory>

namespace tovra::test {
namespace {

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct ContextFree {
    void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

} // namespace

std::optional<std::string> xmlProblem(std::string_view document) {
    if (document.size() > static_cast<std::size_t>(INT_MAX)) {
        return "the document is too large for libxml2";
    }
    const std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
    if (!context) {
        return "libxml2 could not make a parser";
    }
    // XML_PARSE_HUGE: a report's texts may pass libxml2's default limit of 10 MB a text node.
    const std::unique_ptr<xmlDoc, DocumentFree> parsed(
        xmlCtxtReadMemory(context.get(), document.data(), static_cast<int>(document.size()), "report.xml", nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    if (parsed && context->wellFormed != 0) {
        return std::nullopt;
    }
    const xmlError* error = xmlCtxtGetLastError(context.get());
    return error != nullptr && error->message != nullptr
               ? "line " + std::to_string(error->line) + ": " + std::string(error->message)
               : std::string("not well-formed");
}

} // namespace tovra::test
