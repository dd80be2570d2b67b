#pragma once

#include "client/ApiRecords.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// A well-formed catalogue document whose scenarios break the format. The message says which scenario (its
// position in the document, counted from 1), which element and why; offset, where known, is the byte offset in the
// document text of the start ("<") of the element the error is about, for a caller that can point into the file.
class CatalogueError : public std::runtime_error {
public:
    explicit CatalogueError(const std::string& message, std::optional<std::size_t> offset = std::nullopt)
        : std::runtime_error(message), fOffset(offset) {}

    std::optional<std::size_t> offset() const { return fOffset; }

private:
    std::optional<std::size_t> fOffset;
};

// A place in a text: lines counted from 1 and ended by a line feed, columns counted from 1 in bytes.
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

// Where byte offset lies in text; an offset past the end is taken as the end.
TextPosition textPosition(std::string_view text, std::size_t offset);

// Reads a catalogue document, already decoded to UTF-8, into list; items are emptied first, version, sign and
// url_reg are overwritten only where the document sets them. Returns the parser's message when the text is not a
// well-formed XML document (items then stay empty); throws CatalogueError for malformed scenarios. No DTD is
// processed and no external entity resolved.
std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list);

// The same, giving also the byte offset in text of each scenario element's "<", in the order of list.items, for a
// caller that points into the file (the sandbox's check of a scenario file).
std::optional<std::string> readCatalogueDocument(std::string_view text, TTovraScenarioList& list,
                                                 std::vector<std::size_t>& scenarioOffsets);

// The same for a text the caller gives up, a downloaded body say: it is parsed where it lies, with no copy made,
// and what is left of it is of no use afterwards. Outcomes, records and messages are those of the reader above.
std::optional<std::string> readOwnedCatalogueDocument(std::string text, TTovraScenarioList& list);

// The text whose MD5 digest the catalogue's signature carries:
// version ";" count ";" then "id=rep_error;" per scenario, then "id=goto;" per scenario.
std::string catalogueIntegrityText(const TTovraScenarioList& list);

} // namespace tovra
