#include "window/FileVersion.h"
#include "window/Unit1.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

namespace tovra {
namespace {

using namespace std::string_literals;

// The tag that starts a version marker, as the program files of every release carry it. Put together at run time,
// like the markers below, so that no whole marker sits in this test program.
std::string versionTag() {
    return "\0"s + "TOVRA-FILE-VERSION=";
}

TEST(GetFileVersionTest, ReadsTheProjectVersionFromAProgramLinkingTheWindow) {
    int major = 0;
    int minor = 0;
    int release = 0;
    int build = 0;
    GetFileVersion(std::filesystem::read_symlink("/proc/self/exe"), major, minor, release, build);
    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." +
                  std::to_string(build),
              TOVRA_TEST_PROJECT_VERSION);
}

TEST(GetFileVersionTest, LeavesTheOutputsAloneWithoutAMarker) {
    const test::TempDir dir;
    const auto plain = dir.write("plain", "no version in here" + versionTag() + "\0"s);
    for (const auto& file : {plain, dir.path() / "missing"}) {
        int major = 7;
        int minor = 6;
        int release = 5;
        int build = 4;
        GetFileVersion(file, major, minor, release, build);
        EXPECT_EQ(major, 7);
        EXPECT_EQ(minor, 6);
        EXPECT_EQ(release, 5);
        EXPECT_EQ(build, 4);
    }
}

// Copies of this test program, changed so that only a lookup through the section headers tells them apart.
class ProgramCopyTest : public ::testing::Test {
protected:
    std::string program = test::TempDir::read(std::filesystem::read_symlink("/proc/self/exe"));
    test::TempDir dir;
};

std::string numbersOf(const std::optional<FileVersionNumbers>& found) {
    if (!found) {
        return "none";
    }
    return std::to_string((*found)[0]) + "." + std::to_string((*found)[1]) + "." + std::to_string((*found)[2]) + "." +
           std::to_string((*found)[3]);
}

TEST_F(ProgramCopyTest, TheVersionSectionWinsOverAMarkerAnywhereElse) {
    ASSERT_FALSE(program.empty());
    const auto file = dir.write("program", program + versionTag() + "9.9.9.9" + std::string(1, '\0'));
    EXPECT_EQ(numbersOf(readFileVersion(file)), TOVRA_TEST_PROJECT_VERSION);
}

TEST_F(ProgramCopyTest, AProgramWithoutTheSectionHasNoVersionWhateverItsBytesHold) {
    // The section renamed: the marker's bytes are all still in the file.
    std::string renamed = program;
    const std::string name(fileVersionSection);
    std::string other = name;
    other.back() = 'X';
    std::size_t renames = 0;
    for (std::size_t at = renamed.find(name + '\0'); at != std::string::npos; at = renamed.find(name + '\0', at + 1)) {
        renamed.replace(at, name.size(), other);
        ++renames;
    }
    ASSERT_GT(renames, 0u);
    EXPECT_EQ(numbersOf(readFileVersion(dir.write("renamed", renamed))), "none");
}

TEST_F(ProgramCopyTest, AFileWhoseSectionHeadersAreCutOffIsScanned) {
    // Only the ELF header and the program headers: the section headers and every section are gone.
    ASSERT_GT(program.size(), 4096u);
    const auto cut = dir.write("cut", program.substr(0, 4096) + versionTag() + "3.1.4.1" + std::string(1, '\0'));
    EXPECT_EQ(numbersOf(readFileVersion(cut)), "3.1.4.1");
}

// Markers are put together at run time: a whole one written here would sit in this very test program and be
// found by the test that reads the program's own version.
std::string marked(const std::string& numbers) {
    return versionTag() + numbers;
}

// Decoys first: numbers out of range, three numbers, no closing zero byte; then the marker; then a later one.
const std::string content = "\x7f"
                            "ELF junk"s +
                            marked("70000.1.1.1\0"s) + marked("1.2.3\0"s) + marked("1.2.3.4x") + "padding" +
                            marked("2.0.65535.10\0"s) + marked("9.9.9.9\0"s) + "tail";

class FindFileVersionTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FindFileVersionTest, FindsTheFirstValidMarkerWhereverTheChunksSplitIt) {
    std::istringstream in(content);
    const auto found = findFileVersion(in, GetParam());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (FileVersionNumbers{2, 0, 65535, 10}));
}

// Every chunk size up to past the marker's length moves the chunk borders across each byte of it.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, FindFileVersionTest, ::testing::Range<std::size_t>(1, 48));

TEST(FindFileVersionTest, NeedsTheWholeMarker) {
    for (const std::string& text : {marked("1.2.3.4"), marked("1.2.3.4\0"s).substr(1), marked("1.2.3.-4\0"s),
                                    marked("1..3.4\0"s), marked("123456.2.3.4\0"s), marked(".1.2.3.4\0"s), ""s}) {
        std::istringstream in(text);
        EXPECT_FALSE(findFileVersion(in, 4).has_value()) << text;
    }
}

} // namespace
} // namespace tovra
