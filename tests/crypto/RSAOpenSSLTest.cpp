#include "crypto/RSAOpenSSL.h"

#include "crypto/detail/OpenSslHandles.h"
#include "tests/crypto/KeyTexts.h"
#include "tests/support/CaseName.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sslerr.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovra {
namespace {

using test::ecPublicKeyPem;
using test::protectedPrivateKeyPem;
using test::readPrivateKey;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kEncrypted = "String has been crypted, then base64 encoded.\n";
constexpr const char* kDecrypted = "Base64 has been decoded and decrypted\n";
constexpr const char* kUntouched = "left from before";
// What the report action and the catalogue check pass through the cipher: an MD5 digest in hex.
constexpr const char* kDigest = "9e107d9d372bb6826bd81d3542a419d6";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every failure adds library error lines, each "error:..." ended by a line feed.
void expectErrorLines(const std::string& message) {
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n');
    for (const std::string& line : splitLines(message)) {
        EXPECT_THAT(line, StartsWith("error:"));
    }
}

std::string decodeBase64Text(const std::string& text, std::size_t size) {
    std::string joined;
    for (const std::string& line : splitLines(text)) {
        joined += line;
    }
    std::string bytes(joined.size(), '\0');
    const int count =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(joined.data()), static_cast<int>(joined.size()));
    EXPECT_GE(count, static_cast<int>(size));
    bytes.resize(size); // the block decoder counts the padding as zero bytes
    return bytes;
}

std::string encodeBase64Lines(const std::string& bytes) {
    std::string joined(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int count =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(joined.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    joined.resize(static_cast<std::size_t>(count));
    std::string text;
    for (std::size_t at = 0; at < joined.size(); at += 64) {
        text += joined.substr(at, 64) + "\n";
    }
    return text;
}

// Undoes only the RSA step, without padding, to see the padded block the cipher produced.
std::string rawPaddedBlock(const RsaKeyPair& pair, const std::string& cipherText, bool signature) {
    const auto key = readPrivateKey(pair.privatePem);
    const std::size_t size = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    const std::string cipher = decodeBase64Text(cipherText, size);
    std::string block(size, '\0');
    std::size_t length = block.size();
    const KeyContextPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    auto* out = reinterpret_cast<unsigned char*>(block.data());
    if (signature) {
        // The signature is applied with the private key; undo it with the public exponent.
        EXPECT_EQ(EVP_PKEY_verify_recover_init(context.get()), 1);
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING), 1);
        EXPECT_EQ(EVP_PKEY_verify_recover(context.get(), out, &length, in, cipher.size()), 1);
    } else {
        EXPECT_EQ(EVP_PKEY_decrypt_init(context.get()), 1);
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING), 1);
        EXPECT_EQ(EVP_PKEY_decrypt(context.get(), out, &length, in, cipher.size()), 1);
    }
    block.resize(length);
    return block;
}

// A digest, arbitrary bytes with a zero and bytes above 0x7F, and the empty message.
const std::string kPlainTexts[] = {kDigest, std::string("a\0b\xff\x80 bytes", 11), std::string()};

struct KeySize {
    int bits;
    std::size_t modulusBytes;
    std::size_t textLength;
    std::vector<std::size_t> lineLengths;
};

const KeySize kKeySizes[] = {
    {2048, 256, 350, {64, 64, 64, 64, 64, 24}},
    {1024, 128, 175, {64, 64, 44}},
};

void PrintTo(const KeySize& size, std::ostream* out) {
    *out << size.bits << " bits";
}

class CipherBySize : public ::testing::TestWithParam<KeySize> {
protected:
    TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir, GetParam().bits);
    TRSAOpenSSL cipher{keys.publicKey.string(), keys.privateKey.string()};

    void expectLayout(const std::string& text) const {
        EXPECT_EQ(text.size(), GetParam().textLength);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.find('\r'), std::string::npos);
        std::vector<std::size_t> lengths;
        for (const std::string& line : splitLines(text)) {
            lengths.push_back(line.size());
            EXPECT_EQ(line.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                      std::string::npos)
                << line;
        }
        EXPECT_EQ(lengths, GetParam().lineLengths);
    }

    using CipherCall = void (TRSAOpenSSL::*)(TRSAData&) const;

    // Every plain text encrypted one way comes back whole the other way, with the success texts.
    void expectRoundTrips(CipherCall encrypt, CipherCall decrypt) const {
        for (const std::string& plain : kPlainTexts) {
            TRSAData encrypted;
            encrypted.DecryptedData = plain;
            (cipher.*encrypt)(encrypted);
            ASSERT_EQ(encrypted.ErrorResult, 0) << encrypted.ErrorMessage;
            EXPECT_EQ(encrypted.ErrorMessage, kEncrypted);
            expectLayout(encrypted.CryptedData);

            TRSAData decrypted;
            decrypted.CryptedData = encrypted.CryptedData;
            (cipher.*decrypt)(decrypted);
            ASSERT_EQ(decrypted.ErrorResult, 0) << decrypted.ErrorMessage;
            EXPECT_EQ(decrypted.ErrorMessage, kDecrypted);
            EXPECT_EQ(decrypted.DecryptedData, plain);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Keys, CipherBySize, ::testing::ValuesIn(kKeySizes),
                         [](const auto& test) { return std::to_string(test.param.bits) + "bits"; });

TEST_P(CipherBySize, PublicEncryptionRoundTripsThroughPrivateDecryption) {
    expectRoundTrips(&TRSAOpenSSL::PublickEncrypt, &TRSAOpenSSL::PrivateDecrypt);
}

TEST_P(CipherBySize, PrivateEncryptionRoundTripsThroughPublicDecryption) {
    expectRoundTrips(&TRSAOpenSSL::PrivateEncrypt, &TRSAOpenSSL::PublicDecrypt);
}

// Peers that use the classic RSA calls must read our output and we theirs: the padded blocks have to be
// PKCS #1 v1.5, type 2 (random non-zero filler) for public encryption and type 1 (0xFF filler) for private.
TEST_P(CipherBySize, PadsAsPkcs1Version15) {
    const RsaKeyPair& pair = test::testKeyPair(GetParam().bits);
    const std::size_t size = GetParam().modulusBytes;
    const std::string plain = kDigest;

    TRSAData signature;
    signature.DecryptedData = plain;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0) << signature.ErrorMessage;
    const std::string type1 = rawPaddedBlock(pair, signature.CryptedData, true);
    EXPECT_EQ(type1,
              std::string("\x00\x01", 2) + std::string(size - 3 - plain.size(), '\xff') + std::string(1, '\0') + plain);

    TRSAData encrypted;
    encrypted.DecryptedData = plain;
    cipher.PublickEncrypt(encrypted);
    ASSERT_EQ(encrypted.ErrorResult, 0) << encrypted.ErrorMessage;
    const std::string type2 = rawPaddedBlock(pair, encrypted.CryptedData, false);
    ASSERT_EQ(type2.size(), size);
    EXPECT_EQ(type2.substr(0, 2), std::string("\x00\x02", 2));
    const std::size_t filler = size - 3 - plain.size();
    EXPECT_EQ(type2.substr(2, filler).find('\0'), std::string::npos);
    EXPECT_EQ(type2.substr(2 + filler), std::string(1, '\0') + plain);
}

TEST_P(CipherBySize, PublicEncryptionIsRandomisedAndPrivateEncryptionIsNot) {
    const auto encryptTwice = [](auto operation) {
        TRSAData first;
        first.DecryptedData = kDigest;
        TRSAData second = first;
        operation(first);
        operation(second);
        return std::make_pair(first.CryptedData, second.CryptedData);
    };
    const auto [public1, public2] = encryptTwice([this](TRSAData& data) { cipher.PublickEncrypt(data); });
    EXPECT_NE(public1, public2);
    const auto [private1, private2] = encryptTwice([this](TRSAData& data) { cipher.PrivateEncrypt(data); });
    EXPECT_EQ(private1, private2);
}

TEST_P(CipherBySize, InputUpToSizeMinusElevenBytesEncryptsOneMoreFails) {
    const std::size_t limit = GetParam().modulusBytes - 11;
    for (const bool withPublicKey : {true, false}) {
        SCOPED_TRACE(withPublicKey ? "PublickEncrypt" : "PrivateEncrypt");
        const auto encrypt = [&](TRSAData& data) {
            withPublicKey ? cipher.PublickEncrypt(data) : cipher.PrivateEncrypt(data);
        };

        TRSAData fits;
        fits.DecryptedData = std::string(limit, 'x');
        encrypt(fits);
        EXPECT_EQ(fits.ErrorResult, 0) << fits.ErrorMessage;
        EXPECT_EQ(fits.CryptedData.size(), GetParam().textLength);

        TRSAData tooLarge;
        tooLarge.DecryptedData = std::string(limit + 1, 'x');
        tooLarge.CryptedData = kUntouched;
        encrypt(tooLarge);
        EXPECT_EQ(tooLarge.ErrorResult, -1);
        EXPECT_THAT(tooLarge.ErrorMessage, HasSubstr("data too large for key size"));
        expectErrorLines(tooLarge.ErrorMessage);
        EXPECT_EQ(tooLarge.CryptedData, kUntouched);
    }
}

// Cipher texts as a mail client or a Windows editor may hand them back.
TEST_P(CipherBySize, DecryptionAcceptsCrLfAndMissingLineFeeds) {
    TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);
    const std::string exact = signature.CryptedData;
    std::string crlf;
    for (const char c : exact) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    std::string oneLine;
    for (const std::string& line : splitLines(exact)) {
        oneLine += line;
    }
    // The line-mode decoder of OpenSSL 3.0 turns a text without any line feed into nothing.
    const std::string variants[] = {
        exact, exact.substr(0, exact.size() - 1), crlf, crlf.substr(0, crlf.size() - 2), oneLine, oneLine + "\n"};
    for (const std::string& text : variants) {
        TRSAData decrypted;
        decrypted.CryptedData = text;
        cipher.PublicDecrypt(decrypted);
        EXPECT_EQ(decrypted.ErrorResult, 0) << decrypted.ErrorMessage << text;
        EXPECT_EQ(decrypted.DecryptedData, kDigest) << text;
    }
}

// Only the key's size of decoded bytes is read; what follows is not part of the cipher text.
TEST_P(CipherBySize, DecodedBytesBeyondTheKeySizeAreIgnored) {
    TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);
    const std::string longer = decodeBase64Text(signature.CryptedData, GetParam().modulusBytes) + "trailing bytes";
    TRSAData recovered;
    recovered.CryptedData = encodeBase64Lines(longer);
    cipher.PublicDecrypt(recovered);
    EXPECT_EQ(recovered.ErrorResult, 0) << recovered.ErrorMessage;
    EXPECT_EQ(recovered.DecryptedData, kDigest);
}

// Another key pair of the same size: decryption must not hand back the message. OpenSSL 3.2 and later answer a
// wrong-key PKCS #1 v1.5 decryption with a pseudo-random message instead of an error, so the output decides.
TEST_P(CipherBySize, AnotherKeyPairDoesNotRecoverTheMessage) {
    const test::KeyFiles other = test::writeKeyFiles(dir, GetParam().bits, 1, "other");
    const TRSAOpenSSL otherCipher(other.publicKey.string(), other.privateKey.string());

    TRSAData signature;
    signature.DecryptedData = kDigest;
    otherCipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);
    TRSAData recovered;
    recovered.CryptedData = signature.CryptedData;
    recovered.DecryptedData = kUntouched;
    cipher.PublicDecrypt(recovered);
    EXPECT_EQ(recovered.ErrorResult, -1);
    EXPECT_EQ(recovered.DecryptedData, kUntouched);
    expectErrorLines(recovered.ErrorMessage);

    TRSAData encrypted;
    encrypted.DecryptedData = kDigest;
    otherCipher.PublickEncrypt(encrypted);
    ASSERT_EQ(encrypted.ErrorResult, 0);
    TRSAData decrypted;
    decrypted.CryptedData = encrypted.CryptedData;
    cipher.PrivateDecrypt(decrypted);
    EXPECT_NE(decrypted.DecryptedData, kDigest);
    if (decrypted.ErrorResult != 0) {
        EXPECT_EQ(decrypted.ErrorResult, -1);
        expectErrorLines(decrypted.ErrorMessage);
    }
}

struct DamagedText {
    const char* name;
    std::string (*damage)(const std::string& text);
};

const DamagedText kDamagedTexts[] = {
    {"OneCharacterChanged",
     [](const std::string& text) {
         std::string damaged = text;
         damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
         return damaged;
     }},
    {"LastLineDropped", [](const std::string& text) { return text.substr(0, text.rfind('\n', text.size() - 2) + 1); }},
    {"CutInTheMiddle", [](const std::string& text) { return text.substr(0, text.size() / 2); }},
    {"FirstLineDropped", [](const std::string& text) { return text.substr(text.find('\n') + 1); }},
    {"NotBase64", [](const std::string&) { return std::string("this is *not* Base64 at all!\n"); }},
    {"InvalidCharacterInside",
     [](const std::string& text) {
         std::string damaged = text;
         damaged[5] = '*';
         return damaged;
     }},
    {"Empty", [](const std::string&) { return std::string(); }},
    {"OnlyLineFeeds", [](const std::string&) { return std::string("\n\n\n"); }},
    {"FollowedByAnother", [](const std::string& text) { return text + text; }},
};

void PrintTo(const DamagedText& text, std::ostream* out) {
    *out << text.name;
}

class DamagedCipherText : public ::testing::TestWithParam<DamagedText> {
protected:
    TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir, 2048);
    TRSAOpenSSL cipher{keys.publicKey.string(), keys.privateKey.string()};
};

INSTANTIATE_TEST_SUITE_P(Texts, DamagedCipherText, ::testing::ValuesIn(kDamagedTexts), test::CaseName());

TEST_P(DamagedCipherText, PublicDecryptionFailsAndLeavesTheOutput) {
    TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);

    TRSAData recovered;
    recovered.CryptedData = GetParam().damage(signature.CryptedData);
    recovered.DecryptedData = kUntouched;
    cipher.PublicDecrypt(recovered);
    EXPECT_EQ(recovered.ErrorResult, -1);
    EXPECT_EQ(recovered.DecryptedData, kUntouched);
    expectErrorLines(recovered.ErrorMessage);
}

TEST_P(DamagedCipherText, PrivateDecryptionDoesNotRecoverTheMessage) {
    TRSAData encrypted;
    encrypted.DecryptedData = kDigest;
    cipher.PublickEncrypt(encrypted);
    ASSERT_EQ(encrypted.ErrorResult, 0);

    TRSAData decrypted;
    decrypted.CryptedData = GetParam().damage(encrypted.CryptedData);
    decrypted.DecryptedData = kUntouched;
    cipher.PrivateDecrypt(decrypted);
    EXPECT_NE(decrypted.DecryptedData, kDigest);
    if (decrypted.ErrorResult != 0) {
        EXPECT_EQ(decrypted.ErrorResult, -1);
        EXPECT_EQ(decrypted.DecryptedData, kUntouched);
        expectErrorLines(decrypted.ErrorMessage);
    }
}

enum class Operation { PublickEncrypt, PublicDecrypt, PrivateEncrypt, PrivateDecrypt };

void run(const TRSAOpenSSL& cipher, Operation operation, TRSAData& data) {
    switch (operation) {
    case Operation::PublickEncrypt:
        cipher.PublickEncrypt(data);
        break;
    case Operation::PublicDecrypt:
        cipher.PublicDecrypt(data);
        break;
    case Operation::PrivateEncrypt:
        cipher.PrivateEncrypt(data);
        break;
    case Operation::PrivateDecrypt:
        cipher.PrivateDecrypt(data);
        break;
    }
}

bool isEncryption(Operation operation) {
    return operation == Operation::PublickEncrypt || operation == Operation::PrivateEncrypt;
}

struct BadKeyFile {
    const char* name;
    // What the key file holds; null for no file at all.
    std::string (*content)();
    const char* expectedText;
};

const BadKeyFile kBadKeyFiles[] = {
    {"Missing", nullptr, "No such file"},
    {"Empty", [] { return std::string(); }, ""},
    {"NotPem", [] { return std::string("just some text\n"); }, ""},
    {"OtherKindOfRsaKey", nullptr, ""}, // a private key where a public one belongs and back
    {"EcKey", [] { return ecPublicKeyPem(); }, "expecting an rsa key"},
    {"PassPhraseProtected", [] { return protectedPrivateKeyPem(); }, ""},
    {"TruncatedPem", [] { return test::testKeyPair(2048).publicPem.substr(0, 200); }, ""},
};

void PrintTo(const BadKeyFile& file, std::ostream* out) {
    *out << file.name;
}

class CipherWithBadKey : public ::testing::TestWithParam<BadKeyFile> {};

INSTANTIATE_TEST_SUITE_P(Files, CipherWithBadKey, ::testing::ValuesIn(kBadKeyFiles), test::CaseName());

TEST_P(CipherWithBadKey, EveryOperationOnItFailsWithLibraryText) {
    const TempDir dir;
    const test::KeyFiles good = test::writeKeyFiles(dir, 2048, 0, "good");
    const std::string publicPath = (dir.path() / "bad-public.pem").string();
    const std::string privatePath = (dir.path() / "bad-private.pem").string();
    const std::string name = GetParam().name;
    if (name == "OtherKindOfRsaKey") {
        dir.write("bad-public.pem", test::testKeyPair(2048).privatePem);
        dir.write("bad-private.pem", test::testKeyPair(2048).publicPem);
    } else if (GetParam().content != nullptr) {
        const std::string content = GetParam().content();
        dir.write("bad-public.pem", content);
        dir.write("bad-private.pem", name == "EcKey" ? std::string() : content);
    }
    // Texts that a good key pair made, so that decryption fails at the key and nowhere else.
    const TRSAOpenSSL goodCipher(good.publicKey.string(), good.privateKey.string());
    TRSAData signature;
    signature.DecryptedData = kDigest;
    goodCipher.PrivateEncrypt(signature);
    TRSAData encrypted;
    encrypted.DecryptedData = kDigest;
    goodCipher.PublickEncrypt(encrypted);
    ASSERT_EQ(signature.ErrorResult + encrypted.ErrorResult, 0);

    const TRSAOpenSSL cipher(publicPath, privatePath);
    const Operation operations[] = {Operation::PublickEncrypt, Operation::PublicDecrypt, Operation::PrivateEncrypt,
                                    Operation::PrivateDecrypt};
    for (const Operation operation : operations) {
        SCOPED_TRACE(static_cast<int>(operation));
        TRSAData data;
        if (isEncryption(operation)) {
            data.DecryptedData = kDigest;
            data.CryptedData = kUntouched;
        } else {
            data.CryptedData = operation == Operation::PublicDecrypt ? signature.CryptedData : encrypted.CryptedData;
            data.DecryptedData = kUntouched;
        }
        EXPECT_NO_THROW(run(cipher, operation, data));
        EXPECT_EQ(data.ErrorResult, -1);
        EXPECT_EQ(isEncryption(operation) ? data.CryptedData : data.DecryptedData, kUntouched);
        expectErrorLines(data.ErrorMessage);
        const bool privateSideOfEcCase =
            name == "EcKey" && (operation == Operation::PrivateEncrypt || operation == Operation::PrivateDecrypt);
        if (!privateSideOfEcCase) {
            EXPECT_THAT(data.ErrorMessage, HasSubstr(GetParam().expectedText));
        }
    }
}

class Cipher2048 : public ::testing::Test {
protected:
    TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir, 2048);
};

TEST_F(Cipher2048, EmptyPrivatePathLeavesThePublicSideWorking) {
    const TRSAOpenSSL cipher(keys.publicKey.string(), "");
    for (const Operation operation : {Operation::PrivateEncrypt, Operation::PrivateDecrypt}) {
        TRSAData data;
        data.DecryptedData = kDigest;
        data.CryptedData = kUntouched;
        run(cipher, operation, data);
        EXPECT_EQ(data.ErrorResult, -1);
        expectErrorLines(data.ErrorMessage);
    }
    TRSAData encrypted;
    encrypted.DecryptedData = kDigest;
    cipher.PublickEncrypt(encrypted);
    EXPECT_EQ(encrypted.ErrorResult, 0);
    EXPECT_EQ(cipher.PrivateKeyPath(), "");
    EXPECT_EQ(cipher.PublicKeyPath(), keys.publicKey.string());
}

TEST_F(Cipher2048, ReusedRecordCollectsErrorLinesUntilASuccessReplacesThem) {
    const TRSAOpenSSL broken((dir.path() / "absent.pem").string(), "");
    TRSAData data;
    data.DecryptedData = kDigest;
    broken.PublickEncrypt(data);
    ASSERT_EQ(data.ErrorResult, -1);
    const std::string first = data.ErrorMessage;
    expectErrorLines(first);

    broken.PublickEncrypt(data);
    EXPECT_EQ(data.ErrorResult, -1);
    EXPECT_EQ(data.ErrorMessage, first + first);

    const TRSAOpenSSL working(keys.publicKey.string(), keys.privateKey.string());
    working.PublickEncrypt(data);
    EXPECT_EQ(data.ErrorResult, 0);
    EXPECT_EQ(data.ErrorMessage, kEncrypted);

    broken.PublicDecrypt(data);
    EXPECT_EQ(data.ErrorResult, -1);
    EXPECT_EQ(data.ErrorMessage, std::string(kEncrypted) + first);
    working.PrivateDecrypt(data);
    EXPECT_EQ(data.ErrorResult, 0);
    EXPECT_EQ(data.ErrorMessage, kDecrypted);
    EXPECT_EQ(data.DecryptedData, kDigest);
}

// The HTTPS layer shares the thread's error queue; what it left there is not the cipher's failure.
TEST_F(Cipher2048, ErrorsLeftByOtherLibraryUsersAreNotReported) {
    const TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    TRSAData tooLarge;
    tooLarge.DecryptedData = std::string(300, 'x');
    cipher.PublickEncrypt(tooLarge);
    EXPECT_EQ(tooLarge.ErrorResult, -1);
    EXPECT_THAT(tooLarge.ErrorMessage, HasSubstr("data too large"));
    EXPECT_THAT(tooLarge.ErrorMessage, Not(HasSubstr("certificate verify failed")));

    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    TRSAData good;
    good.DecryptedData = kDigest;
    cipher.PublickEncrypt(good);
    EXPECT_EQ(good.ErrorResult, 0);
    EXPECT_EQ(good.ErrorMessage, kEncrypted);
}

TEST_F(Cipher2048, AReplacedKeyFileTakesEffectAtTheNextOperation) {
    const TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);

    dir.write("public.pem", test::testKeyPair(2048, 1).publicPem);
    TRSAData recovered;
    recovered.CryptedData = signature.CryptedData;
    cipher.PublicDecrypt(recovered);
    EXPECT_EQ(recovered.ErrorResult, -1);

    dir.write("public.pem", test::testKeyPair(2048).publicPem);
    cipher.PublicDecrypt(recovered);
    EXPECT_EQ(recovered.ErrorResult, 0);
    EXPECT_EQ(recovered.DecryptedData, kDigest);
}

// The key decoded last is reused only while its file holds the very same bytes: every other change to the file,
// its removal too, shows at the next operation on either side.
TEST_F(Cipher2048, EveryOperationUsesWhatItsKeyFileHoldsNow) {
    const TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    const test::KeyFiles other = test::writeKeyFiles(dir, 2048, 1, "other");
    const TRSAOpenSSL otherCipher(other.publicKey.string(), other.privateKey.string());
    const auto sign = [&cipher] {
        TRSAData data;
        data.DecryptedData = kDigest;
        cipher.PrivateEncrypt(data);
        return data;
    };
    const auto recover = [&cipher](const std::string& signature) {
        TRSAData data;
        data.CryptedData = signature;
        data.DecryptedData = kUntouched;
        cipher.PublicDecrypt(data);
        return data;
    };

    const TRSAData first = sign();
    ASSERT_EQ(first.ErrorResult, 0);
    ASSERT_EQ(recover(first.CryptedData).DecryptedData, kDigest);

    // Another pair's keys, the private one first: the cipher signs as the other pair at once.
    dir.write("private.pem", test::testKeyPair(2048, 1).privatePem);
    const TRSAData second = sign();
    ASSERT_EQ(second.ErrorResult, 0);
    EXPECT_NE(second.CryptedData, first.CryptedData);
    TRSAData checked;
    checked.CryptedData = second.CryptedData;
    otherCipher.PublicDecrypt(checked);
    EXPECT_EQ(checked.DecryptedData, kDigest);
    EXPECT_EQ(recover(second.CryptedData).ErrorResult, -1);
    dir.write("public.pem", test::testKeyPair(2048, 1).publicPem);
    EXPECT_EQ(recover(second.CryptedData).DecryptedData, kDigest);
    EXPECT_EQ(recover(first.CryptedData).ErrorResult, -1);

    // Removed files: every operation fails with the reason, none falls back on the key read before.
    std::filesystem::remove(keys.publicKey);
    std::filesystem::remove(keys.privateKey);
    for (const Operation operation :
         {Operation::PublickEncrypt, Operation::PublicDecrypt, Operation::PrivateEncrypt, Operation::PrivateDecrypt}) {
        SCOPED_TRACE(static_cast<int>(operation));
        TRSAData data;
        data.DecryptedData = kDigest;
        data.CryptedData = second.CryptedData;
        run(cipher, operation, data);
        EXPECT_EQ(data.ErrorResult, -1);
        EXPECT_THAT(data.ErrorMessage, HasSubstr("No such file"));
    }

    // A key under a pass phrase after a plain one fails as it would at first, without asking for the phrase.
    dir.write("private.pem", protectedPrivateKeyPem());
    const TRSAData refused = sign();
    EXPECT_EQ(refused.ErrorResult, -1);
    expectErrorLines(refused.ErrorMessage);

    // The first pair back: the same signature as at the start, recovered by the first public key.
    dir.write("private.pem", test::testKeyPair(2048).privatePem);
    dir.write("public.pem", test::testKeyPair(2048).publicPem);
    const TRSAData again = sign();
    EXPECT_EQ(again.ErrorResult, 0);
    EXPECT_EQ(again.CryptedData, first.CryptedData);
    EXPECT_EQ(recover(again.CryptedData).DecryptedData, kDigest);
}

// The window's cipher may be used from more than one thread; the kept keys are shared between them.
TEST_F(Cipher2048, OperationsOnOneCipherRunOnSeveralThreadsAtOnce) {
    const TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    ASSERT_EQ(signature.ErrorResult, 0);

    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                TRSAData data;
                if (t % 2 == 0) {
                    data.CryptedData = signature.CryptedData;
                    cipher.PublicDecrypt(data);
                    failures[t] += data.ErrorResult != 0 || data.DecryptedData != kDigest;
                } else {
                    data.DecryptedData = kDigest;
                    cipher.PrivateEncrypt(data);
                    failures[t] += data.ErrorResult != 0 || data.CryptedData != signature.CryptedData;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

} // namespace
} // namespace tovra
