#include "sandbox/KeyStore.h"

#include "crypto/KeyPair.h"
#include "sandbox/detail/AtomicFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tovra::sandbox {

namespace {

constexpr int kKeyBits = 2048;
constexpr const char* kPrivateKeyName = "private.pem";

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, const std::string& cause) {
    throw std::runtime_error(what + " " + path.string() + ": " + cause);
}

// The public half of a PEM private key, or the reason there is none.
std::string publicPemOf(const std::string& privatePem, const std::filesystem::path& file) {
    std::optional<std::string> publicPem;
    try {
        publicPem = rsaPublicPemOf(privatePem);
    } catch (const std::runtime_error& error) {
        fail("Cannot derive the public key of", file, error.what());
    }
    if (!publicPem) {
        fail("Cannot read the private key", file, "not a PEM RSA private key (delete it to have a new one made)");
    }
    return std::move(*publicPem);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail("Cannot read", file, std::strerror(errno));
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

SandboxKey loadKey(const std::filesystem::path& keyFile, const std::filesystem::file_status& status) {
    if (!std::filesystem::is_regular_file(status)) {
        fail("Cannot read the private key", keyFile, "not a regular file");
    }
    if ((status.permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all)) !=
        std::filesystem::perms::none) {
        if (::chmod(keyFile.c_str(), S_IRUSR | S_IWUSR) != 0) {
            fail("Cannot restrict the private key", keyFile, std::strerror(errno));
        }
    }
    return {keyFile, publicPemOf(readFile(keyFile), keyFile)};
}

} // namespace

std::filesystem::path defaultStateFolder() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::filesystem::path(state) / "tovra-sandbox";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "tovra-sandbox";
    }
    throw std::runtime_error("Neither XDG_STATE_HOME nor HOME is set; name a state folder with --state-dir");
}

SandboxKey loadOrCreateKey(const std::filesystem::path& stateFolder) {
    const std::filesystem::path keyFile = stateFolder / kPrivateKeyName;
    std::error_code error;
    const auto status = std::filesystem::status(keyFile, error);
    if (std::filesystem::exists(status)) {
        return loadKey(keyFile, status);
    }

    if (!std::filesystem::exists(stateFolder, error)) {
        if (!std::filesystem::create_directories(stateFolder, error) && error) {
            fail("Cannot create the state folder", stateFolder, error.message());
        }
        std::filesystem::permissions(stateFolder, std::filesystem::perms::owner_all, error);
    } else if (!std::filesystem::is_directory(stateFolder, error)) {
        fail("Cannot use the state folder", stateFolder, "not a folder");
    }
    const RsaKeyPair pair = generateRsaKeyPair(kKeyBits);
    if (!detail::writeAtomically(keyFile, pair.privatePem, S_IRUSR | S_IWUSR, detail::Existing::Keep)) {
        return loadKey(keyFile, std::filesystem::status(keyFile)); // made by a start that came first
    }
    return {keyFile, pair.publicPem};
}

void writePublicKey(const std::string& publicPem, const std::filesystem::path& file) {
    detail::writeAtomically(file, publicPem, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH, detail::Existing::Replace);
}

} // namespace tovra::sandbox
