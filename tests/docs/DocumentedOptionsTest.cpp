// Each program's --help is the one source of its options and exit codes, since it is made from the options the
// program parses. The documentation's tables (README.md and docs/), the manual pages (docs/man/) and tovra-run's
// ExitCode constants are held to it here, so that none of them can drift from the program.

#include "BuiltPrograms.h"
#include "MarkdownTables.h"

#include "doctor/SignDoctor.h"
#include "runner/Runner.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tovra::test {
namespace {

const std::filesystem::path kSource = TOVRA_SOURCE_DIR;

struct Program {
    std::string name;
    std::filesystem::path path;
};

std::vector<Program> builtPrograms() {
    std::vector<Program> programs;
    for (const auto& [name, path] : kBuiltPrograms) {
        programs.push_back({name, path});
    }
    return programs;
}

std::string caseName(const testing::TestParamInfo<Program>& info) {
    return std::regex_replace(info.param.name, std::regex("[^A-Za-z0-9]"), "_");
}

// What a program's --help says: the options it lists (one a line, indented by two blanks, the long name after an
// optional short one) and the codes of its "Exit status:" paragraph, every number of which is an exit code.
struct Help {
    std::set<std::string> options;
    std::set<int> exitCodes;
    std::string text;
};

Help helpOf(const Program& program) {
    TempDir scratch;
    const ProgramResult run = runProgram(program.path, {"--help"}, {}, scratch.path());
    if (run.exitCode != 0) {
        throw std::runtime_error(program.name + " --help ended with " + std::to_string(run.exitCode) + ": " + run.err);
    }
    Help help;
    help.text = run.out;
    static const std::regex optionLine("^  (?:-[A-Za-z],)?(--[a-z0-9][a-z0-9-]*)");
    std::istringstream in(run.out);
    bool inExitStatus = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, optionLine)) {
            help.options.insert(match[1].str());
        }
        if (line.rfind("Exit status:", 0) == 0) {
            inExitStatus = true;
        } else if (line.empty()) {
            inExitStatus = false;
        }
        if (inExitStatus) {
            const std::set<int> codes = numbers(line);
            help.exitCodes.insert(codes.begin(), codes.end());
        }
    }
    return help;
}

template <typename T> std::string listed(const std::set<T>& items) {
    std::ostringstream text;
    for (const auto& item : items) {
        text << " " << item;
    }
    return items.empty() ? " (none)" : text.str();
}

// "Missing: ... Not the program's: ..." for two sets that should be equal.
template <typename T> std::string difference(const std::set<T>& wanted, const std::set<T>& found) {
    std::set<T> missing;
    std::set<T> extra;
    for (const auto& item : wanted) {
        if (!found.count(item)) {
            missing.insert(item);
        }
    }
    for (const auto& item : found) {
        if (!wanted.count(item)) {
            extra.insert(item);
        }
    }
    return "missing:" + listed(missing) + "; not the program's:" + listed(extra);
}

// What the marked tables of one kind say of a program: the union of their first cells' options or codes, and
// where those tables are.
struct Documented {
    std::set<std::string> options;
    std::set<int> codes;
    std::string where;
};

Documented documented(const std::string& kind, const std::string& program) {
    Documented found;
    for (const MarkedTable& table : markedTables(documentationFiles(kSource), kind)) {
        if (std::find(table.programs.begin(), table.programs.end(), program) == table.programs.end()) {
            continue;
        }
        found.where += " " + std::filesystem::relative(table.file, kSource).string() + ":" + std::to_string(table.line);
        for (const std::string& cell : table.firstCells) {
            const auto options = longOptions(cell);
            found.options.insert(options.begin(), options.end());
            const auto codes = numbers(cell);
            found.codes.insert(codes.begin(), codes.end());
        }
    }
    return found;
}

// One section of a manual page's source, from its ".SH NAME" line to the next ".SH".
std::string manualSection(const std::string& program, const std::string& name) {
    const std::string page = TempDir::read(kSource / "docs" / "man" / (program + ".1.in"));
    const auto start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) {
        return {};
    }
    const auto body = start + 5 + name.size() + 1;
    const auto end = page.find("\n.SH ", body);
    return page.substr(body, end == std::string::npos ? std::string::npos : end - body);
}

// The codes of a manual page's EXIT STATUS: with tagged paragraphs (".TP"), the numbers of each tag's line;
// written as prose, every number of it.
std::set<int> manualExitCodes(const std::string& section) {
    if (section.find(".TP\n") == std::string::npos) {
        return numbers(section);
    }
    std::set<int> codes;
    for (auto at = section.find(".TP\n"); at != std::string::npos; at = section.find(".TP\n", at + 4)) {
        const auto tag = section.substr(at + 4, section.find('\n', at + 4) - (at + 4));
        const auto found = numbers(tag);
        codes.insert(found.begin(), found.end());
    }
    return codes;
}

class DocumentedProgram : public testing::TestWithParam<Program> {};

TEST_P(DocumentedProgram, ItsOptionTablesListExactlyTheOptionsOfItsHelp) {
    const Help help = helpOf(GetParam());
    ASSERT_FALSE(help.options.empty()) << help.text;
    const Documented tables = documented("options of", GetParam().name);
    ASSERT_FALSE(tables.where.empty()) << "No table of README.md or docs/ is marked \"<!-- options of "
                                       << GetParam().name << ": ... -->\"";
    EXPECT_EQ(tables.options, help.options)
        << "The option tables at" << tables.where << ": " << difference(help.options, tables.options);
}

TEST_P(DocumentedProgram, ItsExitCodeTablesListExactlyTheCodesOfItsHelp) {
    const Help help = helpOf(GetParam());
    ASSERT_FALSE(help.exitCodes.empty()) << GetParam().name << " --help has no \"Exit status:\" paragraph:\n"
                                         << help.text;
    const Documented tables = documented("exit codes of", GetParam().name);
    ASSERT_FALSE(tables.where.empty()) << "No table of README.md or docs/ is marked \"<!-- exit codes of "
                                       << GetParam().name << ": ... -->\"";
    EXPECT_EQ(tables.codes, help.exitCodes)
        << "The exit code tables at" << tables.where << ": " << difference(help.exitCodes, tables.codes);
}

TEST_P(DocumentedProgram, ItsManualPageListsExactlyTheOptionsAndExitCodesOfItsHelp) {
    // Whether a program has a page at all is the package's concern: its install test wants one for every program
    // it ships.
    if (!std::filesystem::exists(kSource / "docs" / "man" / (GetParam().name + ".1.in"))) {
        GTEST_SKIP() << GetParam().name << " has no manual page in docs/man/";
    }
    const Help help = helpOf(GetParam());
    const std::string options = manualSection(GetParam().name, "OPTIONS");
    ASSERT_FALSE(options.empty()) << "docs/man/" << GetParam().name << ".1.in has no OPTIONS section";
    EXPECT_EQ(longOptions(options), help.options)
        << "The manual page's OPTIONS: " << difference(help.options, longOptions(options));
    const std::set<int> codes = manualExitCodes(manualSection(GetParam().name, "EXIT STATUS"));
    EXPECT_EQ(codes, help.exitCodes) << "The manual page's EXIT STATUS: " << difference(help.exitCodes, codes);
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, DocumentedProgram, testing::ValuesIn(builtPrograms()), caseName);

Help helpOfProgram(const std::string& name) {
    const auto programs = builtPrograms();
    const auto found = std::find_if(programs.begin(), programs.end(),
                                    [&name](const Program& program) { return program.name == name; });
    if (found == programs.end()) {
        throw std::runtime_error(name + " is not among the programs this build makes");
    }
    return helpOf(*found);
}

// The programs' ExitCode constants are what their code returns; --help must list exactly those.
TEST(ExitCodeConstants, TheRunnersHelpListsExactlyTheCodesItEndsWith) {
    using namespace runner::ExitCode;
    const std::set<int> constants = {Passed,
                                     ScenarioFailed,
                                     Usage,
                                     Catalogue,
                                     Report,
                                     RequestLog,
                                     interruptedBy(SIGINT),
                                     interruptedBy(SIGTERM),
                                     interruptedBy(SIGHUP),
                                     interruptedBy(SIGPIPE)};
    const Help help = helpOfProgram("tovra-run");
    EXPECT_EQ(help.exitCodes, constants) << "tovra-run --help: " << difference(constants, help.exitCodes);
}

TEST(ExitCodeConstants, TheSignDoctorsHelpListsExactlyTheCodesItEndsWith) {
    using namespace doctor::ExitCode;
    const std::set<int> constants = {Match, Differ, Usage};
    const Help help = helpOfProgram("tovra-sign-doctor");
    EXPECT_EQ(help.exitCodes, constants) << "tovra-sign-doctor --help: " << difference(constants, help.exitCodes);
}

} // namespace
} // namespace tovra::test
