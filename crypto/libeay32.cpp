// Placeholder until the cipher lands.
#include "crypto/libeay32.h"

namespace tovra {

void AddAllAlgorithms() {}

} // namespace tovra
