// The sandbox's key files: what modes they end up with whatever the umask, and how a key beside the bench is
// replaced.

#include "sandbox/KeyStore.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tovra::sandbox {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;
constexpr fs::perms kReadableByAll = kOwnerReadWrite | fs::perms::group_read | fs::perms::others_read;

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// Sets the process's umask for one test and gives the old one back.
class Umask {
public:
    explicit Umask(mode_t mask) : fOld(::umask(mask)) {}
    ~Umask() { ::umask(fOld); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t fOld;
};

TEST(KeyStore, FilesGetTheirOwnModesWhateverTheUmask) {
    test::TempDir dir;
    const fs::path state = dir.path() / "state";
    {
        const Umask open(0); // would leave a new key readable and writable by everyone
        const SandboxKey key = loadOrCreateKey(state);
        EXPECT_EQ(fs::status(key.privateKeyFile).permissions(), kOwnerReadWrite);
        EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all);
    }
    {
        const Umask closed(077); // would hide the public key from a bench run by another user
        writePublicKey(loadOrCreateKey(state).publicPem, dir.path() / "public.pem");
        EXPECT_EQ(fs::status(dir.path() / "public.pem").permissions(), kReadableByAll);
    }
    EXPECT_THAT(entries(state), ::testing::ElementsAre("private.pem"));
}

TEST(KeyStore, StartsAtOnceOnAFreshFolderAllGetTheOneKeyThatIsKept) {
    test::TempDir dir;
    const fs::path state = dir.path() / "state";
    constexpr int kStarts = 4;
    std::vector<std::string> publicKeys(kStarts);
    std::vector<std::thread> starts;
    for (int i = 0; i < kStarts; ++i) {
        // Each of them takes long enough generating a key that all find the folder empty.
        starts.emplace_back([&, i] { publicKeys[i] = loadOrCreateKey(state).publicPem; });
    }
    for (auto& start : starts) {
        start.join();
    }
    const std::string kept = loadOrCreateKey(state).publicPem;
    EXPECT_THAT(publicKeys, ::testing::Each(kept));
    EXPECT_THAT(entries(state), ::testing::ElementsAre("private.pem"));
}

TEST(KeyStore, PublicKeyReplacesAnOldOneAndALinkWithoutWritingThroughIt) {
    test::TempDir dir;
    const SandboxKey key = loadOrCreateKey(dir.path() / "state");
    const fs::path elsewhere = dir.write("elsewhere.txt", "someone else's file");
    const fs::path target = dir.path() / "public.pem";
    fs::create_symlink(elsewhere, target);

    writePublicKey(key.publicPem, target);

    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(test::TempDir::read(target), key.publicPem);
    EXPECT_EQ(test::TempDir::read(elsewhere), "someone else's file");

    writePublicKey("-----BEGIN PUBLIC KEY-----\nnewer\n-----END PUBLIC KEY-----\n", target);
    EXPECT_THAT(test::TempDir::read(target), HasSubstr("newer"));
    EXPECT_THAT(entries(dir.path()), ::testing::UnorderedElementsAre("elsewhere.txt", "public.pem", "state"));
}

// A key file kept from an earlier start is used as it is, whatever wrote it, and one that holds no usable key is
// left for its owner to look at rather than replaced.
TEST(KeyStore, KeptKeyGivesItsPublicHalfAndAnUnusableOneIsAClearError) {
    test::TempDir dir;
    const fs::path state = dir.path() / "state";
    const SandboxKey made = loadOrCreateKey(state);
    EXPECT_EQ(loadOrCreateKey(state).publicPem, made.publicPem);

    const std::string unusable = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
    dir.write("state/private.pem", unusable);
    try {
        loadOrCreateKey(state);
        FAIL() << "an unusable key file was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot read the private key " + (state / "private.pem").string() +
                                                 ": not a PEM RSA private key (delete it to have a new one made)");
    }
    EXPECT_EQ(test::TempDir::read(state / "private.pem"), unusable);
}

TEST(KeyStore, PublicKeyInAMissingFolderIsAClearError) {
    test::TempDir dir;
    const fs::path target = dir.path() / "no-such-folder" / "public.pem";
    try {
        writePublicKey("pem", target);
        FAIL() << "a key was written into a folder that does not exist";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("Cannot write " + target.string() + ": No such file or directory"));
    }
    EXPECT_THAT(entries(dir.path()), ::testing::IsEmpty());
}

} // namespace
} // namespace tovra::sandbox
