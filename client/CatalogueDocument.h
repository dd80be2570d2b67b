#pragma once

#include "client/uJSONRequester.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovra {

// A well-formed catalogue document whose scenarios break the format. The message says which scenario (its
// position in the document, counted from 1), which element and why.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a catalogue document, already decoded to UTF-8, into list; items are emptied first, version, sign and
// url_reg are overwritten only where the document sets them. Returns the parser's message when the text is not a
// well-formed XML document (items then stay empty); throws CatalogueError for malformed scenarios. No DTD is
// processed and no external entity resolved.
std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list);

// The text whose MD5 digest the catalogue's signature carries:
// version ";" count ";" then "id=rep_error;" per scenario, then "id=goto;" per scenario.
std::string catalogueIntegrityText(const TTovraScenarioList& list);

} // namespace tovra
