// The cipher on outside text: Base64 that may be anything, decrypted with the public or the private key, and
// round trips of outside bytes. Outcomes only through the record: never an exception, ErrorResult 0 with the
// success text or -1 with error lines appended, and what was encrypted decrypts to the same bytes whatever the
// Base64's line layout.
#include "crypto/KeyPair.h"
#include "crypto/RSAOpenSSL.h"

#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using tovra::TRSAData;
using tovra::TRSAOpenSSL;
using tovra::fuzz::broken;

constexpr const char* kDecrypted = "Base64 has been decoded and decrypted\n";
constexpr const char* kEncrypted = "String has been crypted, then base64 encoded.\n";
constexpr const char* kBefore = "before\n";
constexpr const char* kUntouched = "untouched";
// Small keys keep the private-key operations fast; the Base64 and padding code is the same for every size.
constexpr int kKeyBits = 1024;
constexpr std::size_t kKeyBytes = kKeyBits / 8;
constexpr std::size_t kMaxPlain = kKeyBytes - 11; // PKCS #1 v1.5 padding takes at least 11 bytes

std::filesystem::path gKeyFolder;
std::unique_ptr<TRSAOpenSSL> gCipher;

void removeKeys() {
    std::error_code ignored;
    std::filesystem::remove_all(gKeyFolder, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    if (!file.flush()) {
        broken("cannot write the key file", path.string());
    }
}

enum class Key { Public, Private };

TRSAData decrypt(Key key, const std::string& text) {
    TRSAData data;
    data.CryptedData = text;
    data.DecryptedData = kUntouched;
    data.ErrorMessage = kBefore;
    data.ErrorResult = 7;
    try {
        key == Key::Public ? gCipher->PublicDecrypt(data) : gCipher->PrivateDecrypt(data);
    } catch (const std::exception& e) {
        broken(std::string("decryption threw: ") + e.what(), text);
    }
    if (data.CryptedData != text) {
        broken("decryption changed the cipher text", text);
    }
    if (data.ErrorResult == 0) {
        if (data.ErrorMessage != kDecrypted) {
            broken("success without the success text: " + data.ErrorMessage, text);
        }
        if (data.DecryptedData.size() > kMaxPlain) {
            broken("more plain bytes than the padding leaves room for", text);
        }
    } else if (data.ErrorResult == -1) {
        if (data.DecryptedData != kUntouched) {
            broken("a failed decryption changed the plain bytes", text);
        }
        if (data.ErrorMessage.rfind(kBefore, 0) != 0 || data.ErrorMessage.size() <= std::string(kBefore).size() ||
            data.ErrorMessage.back() != '\n') {
            broken("a failure did not append its error lines: " + data.ErrorMessage, text);
        }
    } else {
        broken("ErrorResult is neither 0 nor -1: " + std::to_string(data.ErrorResult), text);
    }
    return data;
}

std::string encrypt(Key key, const std::string& plain) {
    TRSAData data;
    data.DecryptedData = plain;
    try {
        key == Key::Public ? gCipher->PublickEncrypt(data) : gCipher->PrivateEncrypt(data);
    } catch (const std::exception& e) {
        broken(std::string("encryption threw: ") + e.what(), plain);
    }
    if (data.ErrorResult != 0 || data.ErrorMessage != kEncrypted) {
        broken("encrypting a short text failed: " + data.ErrorMessage, plain);
    }
    // 64-character lines, each ended by a line feed.
    const std::string& text = data.CryptedData;
    if (text.empty() || text.back() != '\n') {
        broken("the cipher text does not end its last line", text);
    }
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        if (end - start > 64 || (end - start < 64 && end + 1 != text.size())) {
            broken("the cipher text is not in 64-character lines", text);
        }
        start = end + 1;
    }
    return text;
}

std::string replaced(std::string text, const std::string& with) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

// The cipher text as written, with Windows line ends, or joined into one line.
enum class Layout { AsWritten, CarriageReturns, OneLine };

void roundTrip(Key encryptWith, const std::string& plain, Layout layout) {
    const std::string written = encrypt(encryptWith, plain);
    const std::string text = layout == Layout::AsWritten         ? written
                             : layout == Layout::CarriageReturns ? replaced(written, "\r\n")
                                                                 : replaced(written, "");
    const TRSAData data = decrypt(encryptWith == Key::Public ? Key::Private : Key::Public, text);
    if (data.ErrorResult != 0 || data.DecryptedData != plain) {
        broken("the round trip lost the text: " + data.ErrorMessage, plain);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string folder = (std::filesystem::temp_directory_path() / "tovra-fuzz-rsa-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        broken("cannot make a folder for the keys", folder);
    }
    gKeyFolder = folder;
    std::atexit(removeKeys);
    const tovra::RsaKeyPair keys = tovra::generateRsaKeyPair(kKeyBits);
    writeFile(gKeyFolder / "public.pem", keys.publicPem);
    writeFile(gKeyFolder / "private.pem", keys.privatePem);
    gCipher =
        std::make_unique<TRSAOpenSSL>((gKeyFolder / "public.pem").string(), (gKeyFolder / "private.pem").string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int operation = input.ConsumeIntegralInRange(0, 3);
    const auto layout = static_cast<Layout>(input.ConsumeIntegralInRange(0, 2));
    const std::string text = input.ConsumeRemainingBytesAsString();
    switch (operation) {
    case 0:
        decrypt(Key::Public, text);
        break;
    case 1:
        decrypt(Key::Private, text);
        break;
    case 2:
        roundTrip(Key::Public, text.substr(0, kMaxPlain), layout);
        break;
    default:
        roundTrip(Key::Private, text.substr(0, kMaxPlain), layout);
        break;
    }
    return 0;
}
