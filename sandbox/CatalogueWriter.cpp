// Placeholder until the catalogue writer lands.
#include "sandbox/CatalogueWriter.h"

namespace tovra::sandbox {

std::string writeSignedCatalogue(const TTovraScenarioList&, const std::filesystem::path&) { return {}; }

} // namespace tovra::sandbox
