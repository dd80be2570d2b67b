// Placeholder until the catalogue download and the report land.
#include "client/CatalogueDocument.h"

namespace tovra {

void TTovraRequester::LoadScenario(TTovraScenarioList& list) { list.items.clear(); }

TTovraJsonRegisterAnswer TTovraRequester::RegisterMerchant(TTovraAPIRegisterMerchant) { return {}; }

} // namespace tovra
