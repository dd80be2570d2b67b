#pragma once

namespace tovra {

// Makes sure the crypto library is present and initialised: its ciphers, digests and error texts loaded. Throws
// std::runtime_error "libeay32.dll not loaded" when the library is not the generation this program was built
// for, and "OpenSSL_add_all_algorithms procedure not defined in libeay32.dll" when it cannot initialise itself.
void AddAllAlgorithms();

} // namespace tovra
