// docs/architecture.md draws the folders with what each may use from the build's own target graph, which the
// build writes at every configure (tests/docs/CMakeLists.txt): the picture's source, docs/architecture.dot, is
// that graph, the picture shows exactly its arrows, the graph has no cycle, and no source of a folder includes a
// header of a folder its library does not link, nor another library's detail/ headers.

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace tovra::test {
namespace {

const std::filesystem::path kSource = TOVRA_SOURCE_DIR;
const std::filesystem::path kCommittedGraph = kSource / "docs" / "architecture.dot";
const std::filesystem::path kCommittedPicture = kSource / "docs" / "architecture.svg";
constexpr const char* kRedraw = "copy the build's graph over docs/architecture.dot and draw it again: "
                                "cp build/docs/targets.dot docs/architecture.dot && "
                                "dot -Tsvg docs/architecture.dot -o docs/architecture.svg";

using Edge = std::pair<std::string, std::string>;

struct Graph {
    std::set<std::string> nodes;
    std::set<Edge> edges;
    std::map<std::string, std::string> folderOf; // library target to its folder, from the box's label "client/"
};

Graph readDot(const std::string& text) {
    Graph graph;
    static const std::regex node(R"re(^\s*"([^"]+)" \[([^\]]*)\];)re");
    static const std::regex edge(R"re(^\s*"([^"]+)" -> "([^"]+)";)re");
    static const std::regex folder(R"re(label="([a-z]+)/")re");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_search(line, match, edge)) {
            graph.edges.insert({match[1].str(), match[2].str()});
        } else if (std::regex_search(line, match, node)) {
            graph.nodes.insert(match[1].str());
            const std::string attributes = match[2].str();
            std::smatch label;
            if (std::regex_search(attributes, label, folder)) {
                graph.folderOf[match[1].str()] = label[1].str();
            }
        }
    }
    return graph;
}

std::string unescapeXml(std::string text) {
    const std::pair<const char*, const char*> entities[] = {{"&#45;", "-"},   {"&gt;", ">"},  {"&lt;", "<"},
                                                            {"&quot;", "\""}, {"&#58;", ":"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), plain);
        }
    }
    return text;
}

// The nodes and arrows an SVG drawn by Graphviz's dot shows: each has a group with its title.
Graph readSvg(const std::string& text) {
    Graph graph;
    static const std::regex group(R"re(<g id="(node|edge)[0-9]+" class="(node|edge)">\s*<title>([^<]*)</title>)re");
    for (std::sregex_iterator it(text.begin(), text.end(), group), end; it != end; ++it) {
        const std::string title = unescapeXml((*it)[3].str());
        if ((*it)[2] == "node") {
            graph.nodes.insert(title);
        } else if (const auto arrow = title.find("->"); arrow != std::string::npos) {
            graph.edges.insert({title.substr(0, arrow), title.substr(arrow + 2)});
        }
    }
    return graph;
}

std::string shown(const std::set<Edge>& edges) {
    std::string text;
    for (const auto& [from, to] : edges) {
        text += " " + from + "->" + to;
    }
    return text.empty() ? " (none)" : text;
}

std::set<Edge> minus(const std::set<Edge>& a, const std::set<Edge>& b) {
    std::set<Edge> left;
    for (const auto& edge : a) {
        if (!b.count(edge)) {
            left.insert(edge);
        }
    }
    return left;
}

// What a target reaches through its links, itself included.
std::set<std::string> reach(const Graph& graph, const std::string& from) {
    std::set<std::string> reached = {from};
    std::vector<std::string> open = {from};
    while (!open.empty()) {
        const std::string at = open.back();
        open.pop_back();
        for (const auto& [source, target] : graph.edges) {
            if (source == at && reached.insert(target).second) {
                open.push_back(target);
            }
        }
    }
    return reached;
}

TEST(ArchitectureGraph, TheCommittedGraphIsTheBuildsOwn) {
    const std::string built = TempDir::read(TOVRA_TARGET_GRAPH);
    ASSERT_FALSE(built.empty()) << "The build wrote no target graph at " << TOVRA_TARGET_GRAPH;
    const std::string committed = TempDir::read(kCommittedGraph);
    if (TOVRA_WHOLE_GRAPH) {
        EXPECT_EQ(committed, built) << "docs/architecture.dot is not the build's target graph: " << kRedraw;
    } else {
        // A build without the window draws its graph without the window's library and program.
        const auto missing = minus(readDot(built).edges, readDot(committed).edges);
        EXPECT_TRUE(missing.empty()) << "docs/architecture.dot lacks the build's links" << shown(missing) << ": "
                                     << kRedraw;
    }
}

TEST(ArchitectureGraph, ThePictureShowsExactlyTheCommittedGraph) {
    const Graph dot = readDot(TempDir::read(kCommittedGraph));
    const Graph svg = readSvg(TempDir::read(kCommittedPicture));
    EXPECT_EQ(svg.nodes, dot.nodes) << "docs/architecture.svg was drawn from another graph: " << kRedraw;
    EXPECT_EQ(svg.edges, dot.edges) << "docs/architecture.svg lacks" << shown(minus(dot.edges, svg.edges))
                                    << " and shows" << shown(minus(svg.edges, dot.edges)) << ": " << kRedraw;
}

TEST(ArchitectureGraph, NoLibraryReachesItselfThroughItsLinks) {
    const Graph graph = readDot(TempDir::read(TOVRA_TARGET_GRAPH));
    for (const auto& [from, to] : graph.edges) {
        EXPECT_FALSE(reach(graph, to).count(from)) << from << " -> " << to << " closes a cycle of links";
    }
}

TEST(ArchitectureGraph, EveryFolderIncludesOnlyWhatItsLibraryLinksAndNoOtherLibrarysDetail) {
    const Graph graph = readDot(TempDir::read(TOVRA_TARGET_GRAPH));
    std::set<std::string> folders;
    for (const auto& [library, folder] : graph.folderOf) {
        folders.insert(folder);
    }
    ASSERT_FALSE(folders.empty());
    static const std::regex include(R"re(^\s*#\s*include\s+"([a-z]+)/(detail/)?)re");
    for (const auto& [library, folder] : graph.folderOf) {
        std::set<std::string> allowed;
        for (const std::string& target : reach(graph, library)) {
            if (graph.folderOf.count(target)) {
                allowed.insert(graph.folderOf.at(target));
            }
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) {
                continue;
            }
            std::istringstream in(TempDir::read(entry.path()));
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                std::smatch match;
                if (!std::regex_search(line, match, include) || !folders.count(match[1].str())) {
                    continue;
                }
                const std::string where = std::filesystem::relative(entry.path(), kSource).string() + ":" +
                                          std::to_string(number) + ": " + line;
                EXPECT_TRUE(allowed.count(match[1].str()))
                    << where << ": " << folder << "/ does not link " << match[1].str() << "/";
                EXPECT_TRUE(!match[2].matched || match[1] == folder)
                    << where << ": a detail/ header is its own library's alone";
            }
        }
    }
}

} // namespace
} // namespace tovra::test
