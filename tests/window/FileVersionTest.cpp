#include "window/FileVersion.h"
#include "window/Unit1.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace tovra {
namespace {

using namespace std::string_literals;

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
    const auto plain = dir.write("plain", "no version in here" + fileVersionTag() + "\0"s);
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

// Markers are put together at run time: a whole one written here would sit in this very test program and be
// found by the test that reads the program's own version.
std::string marked(const std::string& numbers) {
    return fileVersionTag() + numbers;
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
