#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovra {

// The merchant's secret key read from a file (--secret-key-file), for the programs that take it from one.

// The key in a key file's contents: the first line, without its line end (LF, CR LF, or CR's before it). None
// when that line is empty.
std::optional<std::string> secretKeyFromText(std::string_view contents);

// A key file read, or why it could not be: `key` holds the key, or `error` says what is wrong with the file;
// `warning`, when not empty, is to be shown either way.
struct SecretKeyFile {
    std::optional<std::string> key;
    std::string error;
    std::string warning;
};

// The most a key file may hold: a key is a line, and reading a huge file (or /dev/zero) whole is no way to find it.
inline constexpr std::size_t maxSecretKeyFileBytes = 64 * 1024;

// Reads the key from the first line of a file. Refuses what is not a regular file (a FIFO with no writer would
// wait forever, a device would never end) and a file larger than maxSecretKeyFileBytes. A file that its group or
// other users may read or write gets a warning, as ssh gives for a private key.
SecretKeyFile readSecretKeyFile(const std::filesystem::path& file);

} // namespace tovra
