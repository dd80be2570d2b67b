#include "report/detail/ChainGraph.h"

#include "report/detail/HtmlText.h"
#include "window/RunOrder.h"

#include <algorithm>

namespace tovra::report::detail {
namespace {

// The picture's measures, in pixels: it is drawn at its size, never scaled.
constexpr int maxWidth = 1136;
constexpr int margin = 6;
constexpr int nodeHeight = 30;
constexpr int rowHeight = 52;
constexpr int linkGap = 30;  // between two nodes of a chain: the arrow
constexpr int chainGap = 44; // between two chains on one row
constexpr int wrapIndent = 24;

int nodeWidth(const TTovrAPIScenario& scenario) {
    const int digits = static_cast<int>(std::to_string(scenario.scenario_id).size());
    return std::max(50, 30 + 8 * digits);
}

struct Fill {
    const char* fill;
    const char* stroke;
    const char* ink;
    bool dashed;
};

Fill fillOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Passed:
        return {"#1a7f37", "#116329", "#ffffff", false};
    case Outcome::Failed:
        return {"#cf222e", "#a40e26", "#ffffff", false};
    case Outcome::Error:
        return {"#bc4c00", "#953800", "#ffffff", false};
    case Outcome::NotRun:
        break;
    }
    return {"#ffffff", "#8c959f", "#4b535d", true};
}

void appendNumber(std::string& out, int value) {
    out += std::to_string(value);
}

struct Point {
    int x;
    int y;
};

// Lays nodes out row by row, a chain starting a new row when it does not fit beside the one before, a chain too
// long for any row going on in the next one.
class Layout {
public:
    // Where the next node of the current chain goes, and whether it had to wrap to a new row.
    Point place(int width, bool firstOfChain, int chainWidth, bool& wrapped) {
        wrapped = false;
        if (firstOfChain) {
            if (fX > margin && fX + chainGap + chainWidth > maxWidth) {
                newRow(0);
            } else if (fX > margin) {
                fX += chainGap;
            }
        } else if (fX + linkGap + width > maxWidth) {
            newRow(wrapIndent);
            wrapped = true;
        } else {
            fX += linkGap;
        }
        const Point at{fX, fY};
        fX += width;
        fUsedWidth = std::max(fUsedWidth, fX);
        return at;
    }

    int width() const { return fUsedWidth + margin; }
    int height() const { return fY + nodeHeight + margin; }

private:
    void newRow(int indent) {
        fX = margin + indent;
        fY += rowHeight;
    }

    int fX = margin;
    int fY = margin;
    int fUsedWidth = 0;
};

void appendArrow(std::string& out, Point from, Point to, bool wrapped) {
    out += "<path d=\"M";
    if (!wrapped) {
        appendNumber(out, from.x);
        out += ' ';
        appendNumber(out, from.y);
        out += "H";
        appendNumber(out, to.x - 3);
    } else {
        // Down between the rows and back to the start of the next one.
        const int between = from.y + rowHeight / 2;
        appendNumber(out, from.x);
        out += ' ';
        appendNumber(out, from.y);
        out += "h10V";
        appendNumber(out, between);
        out += "H";
        appendNumber(out, to.x - 14);
        out += "V";
        appendNumber(out, to.y);
        out += "H";
        appendNumber(out, to.x - 3);
    }
    out += "\"/>";
}

void appendNode(std::string& out, const TTovrAPIScenario& scenario, std::size_t position, Outcome outcome, Point at,
                int width) {
    const Fill fill = fillOf(outcome);
    out += "<a href=\"#s-";
    out += std::to_string(position);
    out += "\"><title>";
    out += std::to_string(scenario.scenario_id);
    out += ' ';
    appendHtmlText(out, scenario.scenario_name);
    out += " \u2014 ";
    out += outcomeWord(outcome);
    out += "</title><rect x=\"";
    appendNumber(out, at.x);
    out += "\" y=\"";
    appendNumber(out, at.y);
    out += "\" width=\"";
    appendNumber(out, width);
    out += "\" height=\"";
    appendNumber(out, nodeHeight);
    out += "\" rx=\"7\" fill=\"";
    out += fill.fill;
    out += "\" stroke=\"";
    out += fill.stroke;
    out += fill.dashed ? "\" stroke-dasharray=\"4 3\"" : "\"";
    out += "/><text x=\"";
    appendNumber(out, at.x + width / 2);
    out += "\" y=\"";
    appendNumber(out, at.y + nodeHeight / 2 + 5);
    out += "\" fill=\"";
    out += fill.ink;
    out += "\">";
    out += std::to_string(scenario.scenario_id);
    out += "\u2009";
    out += outcomeSymbol(outcome);
    out += "</text></a>";
}

} // namespace

std::vector<Chain> catalogueChains(const TTovraScenarioList& list) {
    std::vector<Chain> chains;
    std::vector<bool> drawn(list.items.size(), false);
    const ScenarioIndex index(list);
    for (const std::size_t start : runEveryScenarioStarts(list, index)) {
        if (drawn[start]) {
            continue;
        }
        Chain chain;
        std::optional<std::size_t> at = start;
        while (at && !drawn[*at]) {
            drawn[*at] = true;
            chain.positions.push_back(*at);
            at = successorOf(list, index, *at);
        }
        chain.joins = at;
        chains.push_back(std::move(chain));
    }
    return chains;
}

void appendChainGraph(std::string& out, const TTovraScenarioList& list, const std::vector<Chain>& chains,
                      const std::vector<Outcome>& outcomes) {
    std::string links;
    std::string nodes;
    Layout layout;
    for (const Chain& chain : chains) {
        if (!chain.linked()) {
            continue;
        }
        int chainWidth = 0;
        for (const std::size_t position : chain.positions) {
            chainWidth += nodeWidth(list.items[position]) + linkGap;
        }
        if (chain.joins) {
            chainWidth += nodeWidth(list.items[*chain.joins]);
        } else {
            chainWidth -= linkGap;
        }

        Point previousEnd{0, 0};
        bool first = true;
        for (const std::size_t position : chain.positions) {
            const int width = nodeWidth(list.items[position]);
            bool wrapped = false;
            const Point at = layout.place(width, first, chainWidth, wrapped);
            if (!first) {
                appendArrow(links, previousEnd, {at.x, at.y + nodeHeight / 2}, wrapped);
            }
            appendNode(nodes, list.items[position], position, outcomes[position], at, width);
            previousEnd = {at.x + width, at.y + nodeHeight / 2};
            first = false;
        }
        if (chain.joins) {
            // The link to a scenario drawn before: a small stand-in naming it, linked to its row.
            const TTovrAPIScenario& target = list.items[*chain.joins];
            const int width = nodeWidth(target);
            bool wrapped = false;
            const Point at = layout.place(width, false, chainWidth, wrapped);
            appendArrow(links, previousEnd, {at.x, at.y + nodeHeight / 2}, wrapped);
            nodes += "<a href=\"#s-";
            nodes += std::to_string(*chain.joins);
            nodes += "\"><title>leads on to ";
            nodes += std::to_string(target.scenario_id);
            nodes += ", drawn before</title><rect class=\"ghost\" x=\"";
            appendNumber(nodes, at.x);
            nodes += "\" y=\"";
            appendNumber(nodes, at.y);
            nodes += "\" width=\"";
            appendNumber(nodes, width);
            nodes += "\" height=\"";
            appendNumber(nodes, nodeHeight);
            nodes += "\" rx=\"7\" fill=\"#f6f8fa\" stroke=\"#8c959f\" stroke-dasharray=\"2 3\"/><text x=\"";
            appendNumber(nodes, at.x + width / 2);
            nodes += "\" y=\"";
            appendNumber(nodes, at.y + nodeHeight / 2 + 5);
            nodes += "\" fill=\"#59636e\">\u21aa\u2009";
            nodes += std::to_string(target.scenario_id);
            nodes += "</text></a>";
        }
    }
    if (nodes.empty()) {
        return;
    }
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"The catalogue's chains\" width=\"";
    appendNumber(out, layout.width());
    out += "\" height=\"";
    appendNumber(out, layout.height());
    out += "\" viewBox=\"0 0 ";
    appendNumber(out, layout.width());
    out += ' ';
    appendNumber(out, layout.height());
    out += "\" font-size=\"13\" font-weight=\"600\" text-anchor=\"middle\"><defs><marker id=\"arrow\" "
           "viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" orient=\"auto\">"
           "<path d=\"M0 0L10 5L0 10z\" fill=\"#59636e\"/></marker></defs><g fill=\"none\" stroke=\"#59636e\" "
           "stroke-width=\"1.5\" marker-end=\"url(#arrow)\">";
    // Arrows first, under the nodes.
    out += links;
    out += "</g>";
    out += nodes;
    out += "</svg>";
}

} // namespace tovra::report::detail
