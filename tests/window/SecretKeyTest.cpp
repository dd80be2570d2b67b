// The merchant's secret key read from a file, and kept out of core dumps.
#include "window/SecretKey.h"

#include "client/NonDumpable.h"

#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct KeyTextCase {
    const char* name;
    std::string contents;
    std::optional<std::string> key;
};

void PrintTo(const KeyTextCase& c, std::ostream* os) {
    *os << c.name;
}

class SecretKeyTextTest : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(SecretKeyTextTest, IsTheFirstLineWithoutItsLineEnd) {
    EXPECT_EQ(secretKeyFromText(GetParam().contents), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Contents, SecretKeyTextTest,
                         ::testing::Values(KeyTextCase{"OneLine", "key", "key"},
                                           KeyTextCase{"LineFeed", "key\n", "key"},
                                           KeyTextCase{"CrLfAndMore", "key\r\nsecond line\n", "key"},
                                           KeyTextCase{"SeveralCarriageReturns", "key\r\r\n", "key"},
                                           KeyTextCase{"BlanksBelongToTheKey", " k e y \n", " k e y "},
                                           KeyTextCase{"Empty", "", std::nullopt},
                                           KeyTextCase{"EmptyFirstLine", "\nkey\n", std::nullopt},
                                           KeyTextCase{"OnlyCarriageReturn", "\r\n", std::nullopt}),
                         CaseName());

class SecretKeyFileTest : public ::testing::Test {
protected:
    std::filesystem::path keyFile(const std::string& contents, mode_t mode) {
        const auto file = dir.write("key", contents);
        chmod(file.c_str(), mode);
        return file;
    }

    TempDir dir;
};

TEST_F(SecretKeyFileTest, AFileOnlyItsOwnerReadsGivesTheKeyWithoutAWarning) {
    const SecretKeyFile read = readSecretKeyFile(keyFile("sandbox-secret-key\n", 0600));
    EXPECT_EQ(read.key, "sandbox-secret-key");
    EXPECT_THAT(read.warning, IsEmpty());
    EXPECT_THAT(read.error, IsEmpty());
}

TEST_F(SecretKeyFileTest, AFileOthersMayReadGivesTheKeyAndAWarningAsSshGives) {
    const auto file = keyFile("sandbox-secret-key\n", 0644);
    const SecretKeyFile read = readSecretKeyFile(file);
    EXPECT_EQ(read.key, "sandbox-secret-key");
    EXPECT_EQ(read.warning, "permissions 0644 for " + file.string() +
                                " are too open: other users may read or replace the secret key (chmod 600 " +
                                file.string() + ")");
    EXPECT_THAT(readSecretKeyFile(keyFile("k", 0620)).warning, HasSubstr("0620"));
}

// What is not a regular file is refused at once: a FIFO without a writer would wait forever, /dev/zero never ends.
TEST_F(SecretKeyFileTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& file : {fifo, std::filesystem::path("/dev/zero"), dir.path()}) {
        const SecretKeyFile read = readSecretKeyFile(file);
        EXPECT_EQ(read.key, std::nullopt) << file;
        EXPECT_EQ(read.error, file.string() + " is not a regular file");
    }
}

TEST_F(SecretKeyFileTest, AnEmptyFirstLineAMissingFileAndAHugeFileAreErrorsNamingTheFile) {
    const auto empty = keyFile("\nkey\n", 0600);
    EXPECT_EQ(readSecretKeyFile(empty).error, "the first line of " + empty.string() + " is empty");
    EXPECT_THAT(readSecretKeyFile(dir.path() / "missing").error,
                HasSubstr("cannot read " + (dir.path() / "missing").string() + ": No such file or directory"));
    const auto huge = keyFile(std::string(maxSecretKeyFileBytes + 1, 'k'), 0600);
    EXPECT_THAT(readSecretKeyFile(huge).error, HasSubstr(huge.string() + " is larger than 64 KiB"));
    EXPECT_EQ(readSecretKeyFile(keyFile(std::string(maxSecretKeyFileBytes, 'k'), 0600)).key,
              std::string(maxSecretKeyFileBytes, 'k'));
}

// In a child process: the test's own process stays dumpable for the tools that debug it.
TEST(NonDumpable, NoCoreDumpAndNoPtraceReadAfterwards) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool before = prctl(PR_GET_DUMPABLE) == 1;
        makeNonDumpable();
        _exit(before && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tovra::test
