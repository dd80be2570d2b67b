#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovra::test {

// HTTP archives judged by a validator that no one here wrote: the HAR 1.2 schemas of Debian's node-har-schema,
// checked by python3-jsonschema (tests/report/har-validate.py).
struct HarVerdict {
    bool valid = false;
    std::string faults; // each fault the validator found, one a line
};

// Why the validator cannot run here (its packages are missing), or none when it can and refuses a document that
// is no archive. Tests skip with this message.
std::optional<std::string> harValidatorUnavailable();

// Validates the archive file. Throws std::runtime_error when the validator cannot run.
HarVerdict validateHar(const std::filesystem::path& file);

} // namespace tovra::test
