// Placeholder until the catalogue reader lands.
#include "client/CatalogueDocument.h"

namespace tovra {

std::optional<std::string> readCatalogueDocument(std::string_view, TTovraScenarioList& list) {
    list.items.clear();
    return std::string("not implemented");
}

std::string catalogueIntegrityText(const TTovraScenarioList&) { return {}; }

} // namespace tovra
