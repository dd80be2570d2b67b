// The report action encrypts five values and the catalogue check recovers one digest per load; these measure
// one such operation with a 2048-bit key, the key file read anew each time as the cipher always does.
#include "crypto/RSAOpenSSL.h"

#include "tests/support/KeyFiles.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>

namespace {

constexpr const char* kDigest = "9e107d9d372bb6826bd81d3542a419d6";

void PublickEncryptDigest(benchmark::State& state) {
    const tovra::test::TempDir dir;
    const auto keys = tovra::test::writeKeyFiles(dir, 2048);
    const tovra::TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    for (auto _ : state) {
        tovra::TRSAData data;
        data.DecryptedData = kDigest;
        cipher.PublickEncrypt(data);
        if (data.ErrorResult != 0) {
            state.SkipWithError(data.ErrorMessage.c_str());
            break;
        }
        benchmark::DoNotOptimize(data.CryptedData);
    }
}
BENCHMARK(PublickEncryptDigest);

void PublicDecryptDigest(benchmark::State& state) {
    const tovra::test::TempDir dir;
    const auto keys = tovra::test::writeKeyFiles(dir, 2048);
    const tovra::TRSAOpenSSL cipher(keys.publicKey.string(), keys.privateKey.string());
    tovra::TRSAData signature;
    signature.DecryptedData = kDigest;
    cipher.PrivateEncrypt(signature);
    if (signature.ErrorResult != 0) {
        state.SkipWithError(signature.ErrorMessage.c_str());
        return;
    }
    for (auto _ : state) {
        tovra::TRSAData data;
        data.CryptedData = signature.CryptedData;
        cipher.PublicDecrypt(data);
        if (data.ErrorResult != 0) {
            state.SkipWithError(data.ErrorMessage.c_str());
            break;
        }
        benchmark::DoNotOptimize(data.DecryptedData);
    }
}
BENCHMARK(PublicDecryptDigest);

} // namespace

BENCHMARK_MAIN();
