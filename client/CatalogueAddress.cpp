#include "client/uJSONRequester.h"

namespace tovra {

std::string catalogueAddress() {
    return "http://" TOVRA_CATALOGUE_HOST "/xml/tovra_api_scenario2.xml";
}

} // namespace tovra
