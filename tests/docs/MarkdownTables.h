#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tovra::test {

// The documentation's Markdown files: README.md and every .md file under docs/, in a fixed order.
std::vector<std::filesystem::path> documentationFiles(const std::filesystem::path& source);

// A table that a marker comment names, as "<!-- options of tovra-bench, tovra-run: ... -->" or
// "<!-- exit codes of tovra-run: ... -->" on the line before it: the programs it is about, and the first cell of
// each of its rows (the header and the rule left out).
struct MarkedTable {
    std::filesystem::path file;
    int line = 0; // of the marker, counted from 1
    std::vector<std::string> programs;
    std::vector<std::string> firstCells;
};

// Every table of the files whose marker begins with "<!-- " and the kind ("options of", "exit codes of"). Throws
// std::runtime_error naming the file and line of a marker that stands before no table.
std::vector<MarkedTable> markedTables(const std::vector<std::filesystem::path>& files, const std::string& kind);

// The long options a text names ("--junit", "--color"), each once; a manual page's "\-" counts as "-".
std::set<std::string> longOptions(const std::string& text);

// The whole numbers a text holds ("130, 143" gives 130 and 143).
std::set<int> numbers(const std::string& text);

} // namespace tovra::test
