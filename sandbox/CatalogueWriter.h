#pragma once

#include "client/uJSONRequester.h"

#include <filesystem>
#include <string>

namespace tovra::sandbox {

// Writes a catalogue document for the given list (its version, url_reg and items; sign is ignored), signed with
// the RSA private key in the PEM file privateKeyFile so that the bench's integrity check passes with the matching
// public key.
std::string writeSignedCatalogue(const TTovraScenarioList& list, const std::filesystem::path& privateKeyFile);

} // namespace tovra::sandbox
