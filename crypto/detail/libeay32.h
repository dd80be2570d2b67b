// The crypto library's set-up, under the names (libeay32, "libeay32.dll not loaded") that logs
// and the protocol's peers use, kept on purpose: docs/architecture.md explains them and how the folders fit.

#pragma once

namespace tovra {

// Makes sure the crypto library is present and initialised: its ciphers, digests and error texts loaded. Throws
// std::runtime_error "libeay32.dll not loaded" when the library is not the generation this program was built
// for, and "OpenSSL_add_all_algorithms procedure not defined in libeay32.dll" when it cannot initialise itself.
void AddAllAlgorithms();

} // namespace tovra
