// Placeholder until the cipher lands.
#include "crypto/KeyPair.h"

#include <stdexcept>

namespace tovra {

RsaKeyPair generateRsaKeyPair(int) { throw std::runtime_error("not implemented"); }

} // namespace tovra
