#pragma once

#include "client/HttpExchange.h"

#include <string>

namespace tovra {

// What came of one catalogue load, so that a caller can tell an empty catalogue from one that could not be had.
struct CatalogueLoad {
    enum class Outcome {
        Loaded,         // the document was read; its scenarios (there may be none) are in the list
        DownloadFailed, // the exchange failed: exchange.failureMessage says how
        NotXml,         // the body is no well-formed XML document: message has the parser's words
        Malformed,      // a well-formed document with a malformed scenario: message has the reader's words
    };

    Outcome outcome = Outcome::Loaded;
    // Why it failed, in a few words for a person; empty when loaded.
    std::string message;
    // The download's exchange. Its response body is left empty: the document can be megabytes, and the list
    // holds what it said.
    HttpExchange exchange;
};

} // namespace tovra
