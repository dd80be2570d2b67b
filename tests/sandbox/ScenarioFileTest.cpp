// A user's scenario file: read with the bench's own reader, refused with the line and column, warned about where
// it could never pass, written as a starting point, and read again when it changes.

#include "sandbox/ScenarioFile.h"

#include "client/Charset.h"

#include "sandbox/CatalogueWriter.h"
#include "sandbox/SandboxCatalogue.h"
#include "sandbox/detail/BoundedRead.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tovra::sandbox {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One scenario element with its nineteen children, one per line; what a case leaves out is a plain Prepare's.
struct Element {
    std::string id = "1";
    std::string name = "Prepare";
    std::string action = "0";
    std::string prepareId = {};
    std::string expected = "0";
    std::string next = "0";
};

std::string scenarioXml(const Element& e) {
    return "  <scenario>\n"
           "    <scenario_id>" +
           e.id + "</scenario_id>\n    <scenario_name>" + e.name +
           "</scenario_name>\n"
           "    <scenario_desc>A case</scenario_desc>\n"
           "    <req_tovra_trans_id>1</req_tovra_trans_id>\n"
           "    <req_amount>12000</req_amount>\n"
           "    <req_merchant_trans_id>-4</req_merchant_trans_id>\n"
           "    <req_merchant_prepare_id>" +
           e.prepareId + "</req_merchant_prepare_id>\n    <req_action>" + e.action +
           "</req_action>\n"
           "    <req_error>0</req_error>\n"
           "    <req_error_note/>\n"
           "    <req_tovra_paydoc_id>7</req_tovra_paydoc_id>\n"
           "    <req_secret_key/>\n"
           "    <rep_tovra_trans_id>1</rep_tovra_trans_id>\n"
           "    <rep_merchant_trans_id>-4</rep_merchant_trans_id>\n"
           "    <rep_merchant_prepare_id/>\n"
           "    <rep_merchant_confirm_id/>\n"
           "    <rep_error>" +
           e.expected + "</rep_error>\n    <rep_error_note/>\n    <goto>" + e.next + "</goto>\n" + "  </scenario>\n";
}

std::string documentXml(const std::vector<Element>& elements) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tovra_api>\n  <version>7</version>\n";
    for (const Element& element : elements) {
        text += scenarioXml(element);
    }
    return text + "  <url_reg>http://elsewhere.example/api/register</url_reg>\n  <sign>not ours</sign>\n</tovra_api>\n";
}

// ---------------------------------------------------------------------------------------------------------------
// A file the bench would refuse: the reader's message, and where in the file.

struct BadFile {
    std::string name;
    std::string text;
    std::vector<std::string> messageParts;
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioFileRefused : public ::testing::TestWithParam<BadFile> {};

TEST_P(ScenarioFileRefused, WithTheReadersMessageAndTheLineAndColumn) {
    try {
        readScenarioText(GetParam().text, "mine.xml");
        FAIL() << "the file was taken";
    } catch (const ScenarioFileError& error) {
        EXPECT_THAT(error.what(), ::testing::StartsWith("mine.xml: "));
        for (const std::string& part : GetParam().messageParts) {
            EXPECT_THAT(error.what(), HasSubstr(part));
        }
    }
}

// The last scenario's goto element taken out.
std::string withoutLastGoto(std::string text) {
    const std::string line = "    <goto>0</goto>\n";
    return text.replace(text.rfind(line), line.size(), "");
}

// In documentXml the first scenario element starts on line 4 with its children on lines 5 to 23 (scenario_name on
// 6, goto on 23), the second on line 25.
INSTANTIATE_TEST_SUITE_P(
    Files, ScenarioFileRefused,
    ::testing::Values(
        BadFile{"NotWellFormed",
                "<tovra_api>\n  <version>1</version>\n  <scenario>\n</tovra_api>\n",
                {"at line 4, column"}},
        BadFile{"Doctype",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE tovra_api [<!ENTITY x \"y\">]>\n<tovra_api/>\n",
                {"DTD is prohibited at line 2, column 1"}},
        BadFile{"MissingElement",
                withoutLastGoto(documentXml({{}, {.id = "2"}})),
                {"Scenario 2 (document position", "element \"goto\" is missing", "at line 25, column 3"}},
        BadFile{"IdNotAnInteger",
                documentXml({{}, {.id = "two"}}),
                {"Scenario 2", "element \"scenario_id\" is not a 32-bit integer: \"two\"", "at line 26, column 5"}},
        BadFile{"GotoEmpty", documentXml({{.next = ""}}), {"Scenario 1", "element \"goto\"", "at line 23, column 5"}},
        BadFile{"MarkupInAValue",
                documentXml({{.name = "Pre<b>pare</b>"}}),
                {"Scenario 1", "element \"scenario_name\" holds more than plain text", "at line 6, column 5"}}),
    test::CaseName());

TEST(ScenarioFile, AMissingFileIsNamedWithWhy) {
    test::TempDir dir;
    try {
        readScenarioFile(dir.path() / "absent.xml");
        FAIL() << "a missing file was taken";
    } catch (const ScenarioFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr((dir.path() / "absent.xml").string() + ": cannot be read"));
    }
}

// A file that reads keeps its scenarios; what the sandbox replaces when serving is dropped.
TEST(ScenarioFile, ReadsTheScenariosAndDropsSignAndReportAddress) {
    const ScenarioFile file = readScenarioText(documentXml({{}, {.id = "2", .name = "Второй"}}), "mine.xml");
    EXPECT_EQ(file.list.version, "7");
    ASSERT_EQ(file.list.items.size(), 2u);
    EXPECT_EQ(file.list.items[1].scenario_name, "Второй");
    EXPECT_EQ(file.list.sign, "");
    EXPECT_EQ(file.list.url_reg, "");
    EXPECT_THAT(file.warnings, IsEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// A file that reads but could never pass: a warning naming the scenario.

struct Doubtful {
    std::string name;
    std::vector<Element> elements;
    std::vector<std::string> warnings; // each a part of one warning, in order
};

void PrintTo(const Doubtful& c, std::ostream* os) {
    *os << c.name;
}

class ScenarioFileWarning : public ::testing::TestWithParam<Doubtful> {};

TEST_P(ScenarioFileWarning, NamesTheScenario) {
    const ScenarioFile file = readScenarioText(documentXml(GetParam().elements), "mine.xml");
    ASSERT_EQ(file.warnings.size(), GetParam().warnings.size()) << ::testing::PrintToString(file.warnings);
    for (std::size_t i = 0; i < file.warnings.size(); ++i) {
        EXPECT_THAT(file.warnings[i], HasSubstr(GetParam().warnings[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ScenarioFileWarning,
    ::testing::Values(
        Doubtful{"GotoToAnAbsentId",
                 {{.next = "2"}, {.id = "3", .name = "Third"}},
                 {"Scenario 1 \"Prepare\": goto 2 names no scenario in the file, so its chain ends there (line 4)"}},
        Doubtful{"TwoScenariosWithOneId",
                 {{}, {.id = "1", .name = "Again"}},
                 {"Scenario 1 \"Prepare\": its id is used by 2 scenarios"}},
        Doubtful{"CompleteWithAnEmptyTemplate",
                 {{.id = "5", .name = "Finish", .action = "1"}},
                 {"Scenario 5 \"Finish\": its req_merchant_prepare_id \"\" formats to nothing"}},
        Doubtful{"CompleteWhoseTemplateCutsTheIdAway",
                 {{.id = "5", .name = "Finish", .action = "1", .prepareId = "%.0s"}},
                 {"Scenario 5 \"Finish\": its req_merchant_prepare_id \"%.0s\" formats to nothing"}},
        Doubtful{"CompleteWithABadTemplate",
                 {{.id = "5", .name = "Finish", .action = "1", .prepareId = "%d"}},
                 {"Scenario 5 \"Finish\": its req_merchant_prepare_id cannot be formatted: Format '%d' invalid"}},
        // Scenarios that can never run: the bench stops before sending, or has no address to send to.
        Doubtful{"ActionNotAnInteger",
                 {{}, {.id = "2", .name = "Broken", .action = "abc"}},
                 {"Scenario 2 \"Broken\": its req_action \"abc\" is no integer, so the bench stops with an error "
                  "before sending its call (line 25)"}},
        Doubtful{
            "ActionWithBlanks", {{.action = " 1"}}, {"Scenario 1 \"Prepare\": its req_action \" 1\" is no integer"}},
        Doubtful{"ActionChoosingNoUrl",
                 {{.action = "2"}},
                 {"Scenario 1 \"Prepare\": its req_action 2 chooses neither the Prepare nor the Complete URL (its low "
                  "eight bits do), so its call is never sent (line 4)"}},
        Doubtful{"PrepareWithABadTemplate",
                 {{.prepareId = "%d"}},
                 {"Scenario 1 \"Prepare\": its req_merchant_prepare_id cannot be formatted: Format '%d' invalid or "
                  "incompatible with argument; the bench stops with an error before sending its call (line 4)"}},
        Doubtful{"ActionAndTemplateBothBroken",
                 {{}, {.id = "2", .action = "x", .prepareId = "%s%s"}},
                 {"Scenario 2 \"Prepare\": its req_action \"x\" is no integer",
                  "Scenario 2 \"Prepare\": its req_merchant_prepare_id cannot be formatted"}},
        // Actions whose low eight bits choose an address, as the built-in catalogue's 256 does.
        Doubtful{"ActionsThatReachAUrl", {{.action = "256"}, {.id = "2", .action = "-255", .prepareId = "7"}}, {}},
        // A Prepare sends no prepare id, and a fixed one is a legitimate Complete.
        Doubtful{"NoneForAPrepareOrAFixedId", {{.prepareId = ""}, {.id = "2", .action = "1", .prepareId = "999"}}, {}},
        Doubtful{"NoScenarioAtAll", {}, {"The file holds no scenario"}}),
    test::CaseName());

// ---------------------------------------------------------------------------------------------------------------
// The starting point and the table.

TEST(ScenarioFile, TheStartingPointReadsBackAsTheBuiltInCatalogueWithoutWarnings) {
    const TTovraScenarioList builtIn = sandboxCatalogue();
    const std::string text = writeScenarioFile(builtIn);
    // Every element of a scenario is explained once, in comments the reader skips.
    EXPECT_THAT(text, HasSubstr("<!-- The scenario's number"));
    EXPECT_THAT(text, HasSubstr("<!-- The scenario_id of the scenario that runs next"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("- -")));

    const ScenarioFile file = readScenarioText(text, "start.xml");
    EXPECT_THAT(file.warnings, IsEmpty());
    EXPECT_EQ(file.list.version, builtIn.version);
    ASSERT_EQ(file.list.items.size(), builtIn.items.size());
    for (std::size_t i = 0; i < builtIn.items.size(); ++i) {
        const auto& read = file.list.items[i];
        const auto& want = builtIn.items[i];
        EXPECT_EQ(read.scenario_id, want.scenario_id);
        EXPECT_EQ(read.scenario_name, want.scenario_name);
        EXPECT_EQ(read.req_merchant_prepare_id, want.req_merchant_prepare_id);
        EXPECT_EQ(read.req_secret_key, want.req_secret_key);
        EXPECT_EQ(read.req_error_note, want.req_error_note);
        EXPECT_EQ(read.rep_error, want.rep_error);
        EXPECT_EQ(read.sc_goto, want.sc_goto);
    }
}

TEST(ScenarioFile, TheTableListsEachScenarioInColumnsCountedInCharacters) {
    const ScenarioFile file =
        readScenarioText(documentXml({{.next = "2"},
                                      {.id = "2", .name = "Завершение", .action = "1", .prepareId = "%s"},
                                      {.id = "30", .name = "x", .action = "256", .expected = "-101"}}),
                         "mine.xml");
    std::istringstream table(scenarioTable(file.list));
    std::vector<std::string> lines;
    for (std::string line; std::getline(table, line);) {
        lines.push_back(line);
    }
    EXPECT_THAT(lines, ElementsAre("id  name        action      expected error  successor",
                                   "1   Prepare     Prepare     0               2",
                                   "2   Завершение  Complete    0               -",
                                   "30  x           action 256  -101            -"));
}

// What the file says reaches a terminal one line per scenario: a line feed or an escape in a name shows as such.
TEST(ScenarioFile, ControlCharactersOfTheFileShowInTheTableAndWarningsAsEscapes) {
    const ScenarioFile file =
        readScenarioText(documentXml({{.name = "Two&#10;lines&#27;[2J", .action = "a&#9;b", .next = "9"}}), "mine.xml");
    const std::string table = scenarioTable(file.list);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
    EXPECT_THAT(table, HasSubstr("Two\\x0Alines\\x1B[2J"));
    EXPECT_THAT(table, HasSubstr("action a\\x09b"));
    ASSERT_EQ(file.warnings.size(), 2u);
    EXPECT_THAT(file.warnings[0], HasSubstr("Scenario 1 \"Two\\x0Alines\\x1B[2J\": goto 9"));
    EXPECT_THAT(file.warnings[1], HasSubstr("its req_action \"a\\x09b\" is no integer"));
}

// A character reference past U+10FFFF comes out of the XML reader as bytes that are no UTF-8; on a terminal they
// show as escapes too, so the table and the warnings stay valid UTF-8.
TEST(ScenarioFile, BytesThatAreNoUtf8ShowInTheTableAndWarningsAsEscapes) {
    const ScenarioFile file = readScenarioText(
        documentXml({{.name = "A&#x88888888888888888888880000000000000000000000007382263761063757596;Z", .next = "9"}}),
        "mine.xml");
    const std::string table = scenarioTable(file.list);
    EXPECT_TRUE(isValidUtf8(table)) << table;
    EXPECT_THAT(table, testing::ContainsRegex("A(\\\\x[0-9A-F][0-9A-F])+Z"));
    ASSERT_EQ(file.warnings.size(), 1u);
    EXPECT_TRUE(isValidUtf8(file.warnings[0])) << file.warnings[0];
}

// ---------------------------------------------------------------------------------------------------------------
// A file edited while the sandbox runs.

TEST(ScenarioFileSourceTest, TakesAChangedFileAndKeepsTheLastGoodOneWhenItNoLongerReads) {
    test::TempDir dir;
    const auto path = dir.write("mine.xml", documentXml({{}}));
    std::ostringstream log;
    ScenarioFileSource source(path, log);
    EXPECT_EQ(source.current().items.size(), 1u);
    EXPECT_EQ(log.str(), "");

    dir.write("mine.xml", documentXml({{}, {.id = "2", .next = "9"}}));
    EXPECT_EQ(source.current().items.size(), 2u);
    EXPECT_THAT(log.str(), HasSubstr("mine.xml changed: serving its 2 scenarios"));
    EXPECT_THAT(log.str(), HasSubstr("warning: Scenario 2 \"Prepare\": goto 9 names no scenario"));

    log.str("");
    dir.write("mine.xml", documentXml({{}, {.id = "2", .next = "x"}}));
    EXPECT_EQ(source.current().items.size(), 2u);
    EXPECT_EQ(source.current().items.size(), 2u); // asked again: said once
    EXPECT_THAT(log.str(), HasSubstr("element \"goto\" is not a 32-bit integer"));
    EXPECT_THAT(log.str(), HasSubstr("; the last good catalogue is served"));
    EXPECT_EQ(log.str().find("the last good"), log.str().rfind("the last good"));

    log.str("");
    std::filesystem::remove(path);
    EXPECT_EQ(source.current().items.size(), 2u);
    EXPECT_THAT(log.str(), HasSubstr("cannot be read"));

    dir.write("mine.xml", documentXml({{.id = "4"}}));
    ASSERT_EQ(source.current().items.size(), 1u);
    EXPECT_EQ(source.current().items[0].scenario_id, 4);
}

// Each new reason the file cannot be read is said once: one unreadable file looks like the next, but the user
// needs to hear that the path now names a pipe, a device or a folder.
TEST(ScenarioFileSourceTest, SaysEachNewReasonTheFileCannotBeReadOnce) {
    test::TempDir dir;
    const auto path = dir.write("mine.xml", documentXml({{}}));
    std::ostringstream log;
    ScenarioFileSource source(path, log);
    const auto reasonsSaid = [&log](const std::string& reason) {
        const std::string text = log.str();
        std::size_t count = 0;
        for (auto at = text.find(reason); at != std::string::npos; at = text.find(reason, at + 1)) {
            ++count;
        }
        return count;
    };

    std::filesystem::remove(path);
    source.current();
    source.current();
    EXPECT_EQ(reasonsSaid("mine.xml: cannot be read: No such file or directory"), 1u) << log.str();

    // A pipe with no writer: refused at once, never waited on.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(source.current().items.size(), 1u);
    source.current();
    EXPECT_EQ(reasonsSaid("mine.xml: cannot be read: it is a named pipe, not a regular file"), 1u) << log.str();

    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/zero", path);
    source.current();
    source.current();
    EXPECT_EQ(reasonsSaid("mine.xml: cannot be read: it is a character device, not a regular file"), 1u) << log.str();

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    source.current();
    EXPECT_EQ(reasonsSaid("mine.xml: cannot be read: it is a folder, not a regular file"), 1u) << log.str();
    EXPECT_EQ(reasonsSaid("the last good catalogue is served"), 4u) << log.str();

    std::filesystem::remove(path);
    dir.write("mine.xml", documentXml({{.id = "4"}}));
    ASSERT_EQ(source.current().items.size(), 1u);
    EXPECT_EQ(source.current().items[0].scenario_id, 4);
}

// The read stops one byte past the limit however much more the source holds; here a socket whose writer would go
// on far beyond it, so that a reader that read on to the end would never return what it read.
TEST(BoundedRead, StopsOneBytePastTheLimitWhateverTheSourceHolds) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    constexpr std::size_t kLimit = 256 * 1024;
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        const std::string chunk(16 * 1024, 'x');
        while (!stop && send(ends[1], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    const std::string read = detail::readUpTo(ends[0], kLimit + 1);
    stop = true;
    close(ends[0]); // the writer's next send fails, and it ends
    writer.join();
    close(ends[1]);
    EXPECT_EQ(read.size(), kLimit + 1);
}

TEST(BoundedRead, TakesASourceShorterThanTheLimitWhole) {
    test::TempDir dir;
    const std::string text(100 * 1024 + 7, 'y');
    const int fd = open(dir.write("short", text).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(detail::readUpTo(fd, 16 * 1024 * 1024 + 1), text);
    close(fd);
}

TEST(ScenarioFile, AFileOverTheLimitIsRefusedForItsSize) {
    test::TempDir dir;
    const auto path = dir.write("huge.xml", documentXml({{}}) + std::string(16 * 1024 * 1024, ' '));
    try {
        readScenarioFile(path);
        FAIL() << "a file over 16 MiB was taken";
    } catch (const ScenarioFileError& error) {
        EXPECT_THAT(error.what(), HasSubstr("huge.xml: is larger than 16 MiB"));
    }
}

} // namespace
} // namespace tovra::sandbox
