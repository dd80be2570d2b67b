#pragma once

#include <filesystem>
#include <string>

namespace tovra::sandbox {

// The sandbox's RSA key in its state folder. The private key signs the catalogue and decrypts the reports; the
// bench needs the matching public key beside its program.
struct SandboxKey {
    std::filesystem::path privateKeyFile;
    std::string publicPem;
};

// The state folder when none is given: $XDG_STATE_HOME/tovra-sandbox, else ~/.local/state/tovra-sandbox. Throws
// std::runtime_error when neither variable is set to an absolute path.
std::filesystem::path defaultStateFolder();

// Reads "private.pem" from the state folder, or on first use creates the folder (0700) and a new 2048-bit key
// (0600). A key file readable by others is narrowed to 0600. Throws std::runtime_error naming the path and the
// cause when the folder cannot be made or written, or the key file is no usable RSA private key.
SandboxKey loadOrCreateKey(const std::filesystem::path& stateFolder);

// Writes a PEM text to a file so that a reader sees either no file or the whole key (through a temporary file
// and a rename in the same folder). Throws std::runtime_error naming the path and the cause.
void writePublicKey(const std::string& publicPem, const std::filesystem::path& file);

} // namespace tovra::sandbox
