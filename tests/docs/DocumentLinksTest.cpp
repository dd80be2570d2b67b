// The README starts with the two commands that set the bench up, and CI runs its test command as the README gives
// it; every link of the README and of the pages in docs/ leads to a file of the checkout, and to a heading of it
// where it names one.

#include "MarkdownTables.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

const std::filesystem::path kSource = TOVRA_SOURCE_DIR;

// The anchor a Markdown renderer gives a heading: lower case, blanks as hyphens, punctuation dropped (letters
// beyond ASCII kept).
std::string anchorOf(const std::string& heading) {
    std::string anchor;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || std::isalnum(byte) || c == '-' || c == '_') {
            anchor += static_cast<char>(byte < 0x80 ? std::tolower(byte) : byte);
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

std::set<std::string> anchorsOf(const std::filesystem::path& file) {
    std::set<std::string> anchors;
    std::istringstream in(TempDir::read(file));
    bool inCode = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) {
            inCode = !inCode;
        } else if (!inCode && line.rfind('#', 0) == 0) {
            anchors.insert(anchorOf(line.substr(line.find_first_not_of("# "))));
        }
    }
    return anchors;
}

TEST(DocumentLinks, EveryLinkLeadsToAFileOfTheCheckoutAndItsHeading) {
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    int links = 0;
    for (const auto& file : documentationFiles(kSource)) {
        const std::string text = TempDir::read(file);
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str();
            if (std::regex_search(target, std::regex("^(https?|mailto):"))) {
                continue;
            }
            ++links;
            const auto hash = target.find('#');
            const std::string path = target.substr(0, hash);
            const std::filesystem::path linked = path.empty() ? file : file.parent_path() / path;
            const std::string where = std::filesystem::relative(file, kSource).string() + ": (" + target + ")";
            if (!std::filesystem::exists(linked)) {
                ADD_FAILURE() << where << " leads to no file";
                continue;
            }
            if (hash != std::string::npos) {
                EXPECT_TRUE(anchorsOf(linked).count(target.substr(hash + 1))) << where << " names no heading there";
            }
        }
    }
    EXPECT_GT(links, 0);
}

TEST(ReadmeCommands, TheReadmeStartsWithTheTwoCommandsAndCiRunsItsTestCommand) {
    const std::string readme = TempDir::read(kSource / "README.md");
    const std::string block = "```sh\n./bench.sh run     # set up, build, start the local sandbox and open the bench "
                              "against it\n./bench.sh test    # set up, build and run every test\n```\n";
    const auto title = readme.find('\n');
    ASSERT_NE(title, std::string::npos);
    EXPECT_EQ(readme.substr(title + 1, block.size() + 1), "\n" + block) << "The README's top:\n"
                                                                        << readme.substr(0, 400);
    std::istringstream ci(TempDir::read(kSource / ".ci" / "run"));
    std::vector<std::string> steps;
    for (std::string line; std::getline(ci, line);) {
        steps.push_back(line);
    }
    EXPECT_NE(std::find(steps.begin(), steps.end(), "./bench.sh test"), steps.end())
        << ".ci/run does not run the README's test command as it stands";
}

} // namespace
} // namespace tovra::test
