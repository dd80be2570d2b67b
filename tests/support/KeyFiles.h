#pragma once

#include "crypto/KeyPair.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

namespace tovra::test {

struct KeyFiles {
    std::filesystem::path publicKey;  // "public.pem"
    std::filesystem::path privateKey; // "private.pem"
};

// A key pair generated at test time. Generating 2048-bit keys takes a noticeable moment, so each (bits, variant)
// pair is made once per process and shared; ask for another variant where a test needs a second, different pair.
const RsaKeyPair& testKeyPair(int bits = 2048, int variant = 0);

// Writes the pair's public.pem and private.pem into dir (or into a subfolder of it) and returns their paths.
KeyFiles writeKeyFiles(const TempDir& dir, int bits = 2048, int variant = 0, const std::string& subfolder = {});

// What the bench itself does with the public key: the cipher's Base64 text of plain, and the plain bytes of a
// signature. A failing operation fails the test that asked.
std::string publicEncrypt(const std::filesystem::path& publicKey, const std::string& plain);
std::string publicDecrypt(const std::filesystem::path& publicKey, const std::string& crypted);

} // namespace tovra::test
