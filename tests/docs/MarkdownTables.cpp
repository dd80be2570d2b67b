#include "MarkdownTables.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tovra::test {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        all.push_back(line);
    }
    return all;
}

// The cells of a table row "| a | b \| c |": split at every bar that no backslash escapes, blanks trimmed.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> found;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|' && row[i - 1] != '\\') {
            found.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    for (auto& text : found) {
        const auto first = text.find_first_not_of(' ');
        const auto last = text.find_last_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first, last + 1 - first);
    }
    return found;
}

// "tovra-bench, tovra-run and tovra-sandbox" gives the three names.
std::vector<std::string> programNames(const std::string& text) {
    std::vector<std::string> names;
    static const std::regex name("[a-z][a-z0-9-]*[a-z0-9]");
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
        if (it->str() != "and") {
            names.push_back(it->str());
        }
    }
    return names;
}

} // namespace

std::vector<std::filesystem::path> documentationFiles(const std::filesystem::path& source) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(source / "docs")) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source / "docs")) {
            if (entry.is_regular_file() && entry.path().extension() == ".md") {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    files.insert(files.begin(), source / "README.md");
    return files;
}

std::vector<MarkedTable> markedTables(const std::vector<std::filesystem::path>& files, const std::string& kind) {
    const std::string opening = "<!-- " + kind + " ";
    std::vector<MarkedTable> tables;
    for (const auto& file : files) {
        const std::vector<std::string> text = lines(TempDir::read(file));
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at].rfind(opening, 0) != 0) {
                continue;
            }
            MarkedTable table;
            table.file = file;
            table.line = static_cast<int>(at) + 1;
            const std::string said = text[at].substr(opening.size());
            table.programs = programNames(said.substr(0, std::min(said.find(':'), said.find("-->"))));
            std::size_t row = at + 1;
            if (row + 1 >= text.size() || text[row].rfind('|', 0) != 0 || text[row + 1].rfind("|-", 0) != 0) {
                throw std::runtime_error(file.string() + ":" + std::to_string(table.line) + ": the marker \"" + kind +
                                         "\" stands before no table");
            }
            for (row += 2; row < text.size() && text[row].rfind('|', 0) == 0; ++row) {
                const auto rowCells = cells(text[row]);
                table.firstCells.push_back(rowCells.empty() ? std::string() : rowCells.front());
            }
            tables.push_back(std::move(table));
        }
    }
    return tables;
}

std::set<std::string> longOptions(const std::string& text) {
    std::string plain = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> found;
    static const std::regex option("(^|[^-a-z0-9])(--[a-z0-9][a-z0-9-]*[a-z0-9])");
    for (std::sregex_iterator it(plain.begin(), plain.end(), option), end; it != end; ++it) {
        found.insert((*it)[2].str());
    }
    return found;
}

std::set<int> numbers(const std::string& text) {
    std::set<int> found;
    static const std::regex number("[0-9]+");
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        found.insert(std::stoi(it->str()));
    }
    return found;
}

} // namespace tovra::test
