// Files written for others to read: the old file or the new one, never part of one, and never through a link.
#include "report/AtomicFile.h"

#include "tests/support/TempDir.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>

namespace tovra::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, ReplacesTheFileWholeAndLeavesNothingBeside) {
    TempDir dir;
    const auto file = dir.write("report.xml", "old");
    report::writeFileAtomically(file, [](std::ostream& out) { out << "new " << std::string(200'000, 'x'); });
    EXPECT_EQ(TempDir::read(file), "new " + std::string(200'000, 'x'));
    EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("report.xml"));
    // Made as any new file is: readable by others as the umask allows, not private to the owner.
    EXPECT_NE(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
}

TEST(AtomicFile, UntilCommittedTheOldFileStaysAndANewOneIsDiscarded) {
    TempDir dir;
    const auto file = dir.write("report.xml", "old");
    {
        report::AtomicFile unfinished(file);
        unfinished.stream() << "half of a report";
        unfinished.stream().flush();
        EXPECT_EQ(TempDir::read(file), "old");
    }
    EXPECT_EQ(TempDir::read(file), "old");
    EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("report.xml"));
}

TEST(AtomicFile, ASymbolicLinkAtThePathIsReplacedNotFollowed) {
    TempDir dir;
    const auto target = dir.write("elsewhere/precious", "precious");
    const auto link = dir.path() / "report.xml";
    std::filesystem::create_symlink(target, link);
    report::writeFileAtomically(link, [](std::ostream& out) { out << "report"; });
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::read(link), "report");
    EXPECT_EQ(TempDir::read(target), "precious");
}

// A write that fails midway (here the file size limit, as a full disk would) is an error naming the file, and the
// old file stays whole. Run in a child process, whose limit cannot touch the test's own files.
TEST(AtomicFile, AWriteThatFailsLeavesTheOldFileAndSaysWhy) {
    TempDir dir;
    const auto file = dir.write("report.xml", "old");
    const auto message = dir.path() / "message";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            report::writeFileAtomically(file, [](std::ostream& out) { out << std::string(1'000'000, 'x'); });
            _exit(1);
        } catch (const std::runtime_error& error) {
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &none);
            dir.write("message", error.what());
            _exit(0);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail";
    EXPECT_THAT(TempDir::read(message), HasSubstr(file.string()));
    EXPECT_THAT(TempDir::read(message), HasSubstr("too large"));
    EXPECT_EQ(TempDir::read(file), "old");
    std::filesystem::remove(message);
    EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("report.xml"));
}

TEST(AtomicFile, APathThatCannotBeWrittenIsAnErrorNamingIt) {
    try {
        report::writeFileAtomically("/nonexistent/folder/junit.xml", [](std::ostream&) {});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("/nonexistent/folder/junit.xml"));
    }
}

struct ProblemCase {
    const char* name;
    std::string path; // "DIR" stands for a fresh folder
    const char* problem;
};

TEST(FileWriteProblem, NamesWhatStandsInTheWay) {
    TempDir dir;
    const auto at = [&dir](const std::string& path) {
        return path.rfind("DIR", 0) == 0 ? (dir.path() / path.substr(std::min<std::size_t>(path.size(), 4)))
                                         : std::filesystem::path(path);
    };
    const std::vector<ProblemCase> cases = {
        {"MissingFolder", "DIR/missing/report.xml", "no folder"},
        {"AFolder", "DIR", "folder"},
        {"ADevice", "/dev/null", "neither a file nor a symbolic link"},
        {"AFolderThatTakesNoFiles", "/proc/report.xml", "no new file can be made in /proc"},
    };
    for (const ProblemCase& c : cases) {
        EXPECT_THAT(report::fileWriteProblem(at(c.path)), Optional(HasSubstr(c.problem))) << c.name;
    }
    EXPECT_EQ(report::fileWriteProblem(dir.path() / "report.xml"), std::nullopt);
    dir.write("existing.xml", "x");
    EXPECT_EQ(report::fileWriteProblem(dir.path() / "existing.xml"), std::nullopt);
    // The check leaves nothing behind.
    EXPECT_THAT(entries(dir.path()), ::testing::ElementsAre("existing.xml"));
}

} // namespace
} // namespace tovra::test
