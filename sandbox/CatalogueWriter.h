#pragma once

#include "client/ApiRecords.h"

#include <filesystem>
#include <string>

namespace tovra::sandbox {

// Writes a catalogue document for the given list (its version, url_reg and items; sign is ignored), signed with
// the RSA private key in the PEM file privateKeyFile so that the bench's integrity check passes with the matching
// public key.
std::string writeSignedCatalogue(const TTovraScenarioList& list, const std::filesystem::path& privateKeyFile);

// Writes the list as a scenario file for a user to start from: unsigned, url_reg and sign empty, with English
// comments (which the catalogue reader skips) saying what the file is and what each element of a scenario means.
std::string writeScenarioFile(const TTovraScenarioList& list);

} // namespace tovra::sandbox
