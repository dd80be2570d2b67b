#include "report/detail/Charts.h"

#include "report/ReportText.h"
#include "report/detail/HtmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovra::report::detail {
namespace {

std::string number(double value) {
    return decimalText(value, 1);
}

// A milliseconds value for people: "0.42 ms", "12.5 ms", "1,250 ms" would be wrong in some places; "1.25 s".
std::string msText(double ms) {
    if (ms < 10) {
        return decimalText(ms, 2) + " ms";
    }
    if (ms < 1000) {
        return decimalText(ms, 1) + " ms";
    }
    return decimalText(ms / 1000, 2) + " s";
}

// A step of 1, 2 or 5 times a power of ten that cuts [0, top] into about five parts.
double tickStep(double top) {
    if (top <= 0) {
        return 1;
    }
    const double raw = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power) {
            return factor * power;
        }
    }
    return 10 * power;
}

// The axis: ticks, their labels and the grid lines, for x from left to left + width standing for 0 to top.
void appendAxis(std::string& out, double top, double left, double width, double y, double gridTop) {
    const double step = tickStep(top);
    for (int i = 0; i * step <= top * 1.0001; ++i) {
        const double x = left + width * (i * step) / top;
        out += "<line x1=\"" + number(x) + "\" y1=\"" + number(gridTop) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(y) + "\" stroke=\"#d1d9e0\"/><text x=\"" + number(x) + "\" y=\"" + number(y + 14) +
               "\" text-anchor=\"middle\" fill=\"#59636e\">" + htmlText(msText(i * step)) + "</text>";
    }
}

} // namespace

void appendTimeline(std::string& out, const std::vector<TimelineBar>& bars) {
    if (bars.empty()) {
        return;
    }
    double top = 0;
    for (const TimelineBar& bar : bars) {
        for (const std::optional<double>& at : {bar.sent, bar.firstByte, bar.answered}) {
            top = std::max(top, at.value_or(0));
        }
    }
    top = top > 0 ? top * 1.05 : 1;
    constexpr double left = 40;
    constexpr double width = 760;
    constexpr double row = 20;
    const double height = 14 + row * static_cast<double>(bars.size()) + 24;
    const double axisY = 8 + row * static_cast<double>(bars.size()) + 4;
    const auto x = [top](double ms) { return left + width * std::max(0.0, ms) / top; };

    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Timeline of the requests\" "
           "class=\"chart\" width=\"1100\" height=\"" +
           number(height) + "\" viewBox=\"0 0 1100 " + number(height) + "\" font-size=\"12\">";
    appendAxis(out, top, left, width, axisY, 4);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const TimelineBar& bar = bars[i];
        const double y = 8 + row * static_cast<double>(i);
        out += "<g><title>";
        appendHtmlText(out, "request " + std::to_string(i + 1) + ": " + bar.label);
        out += "</title><text x=\"" + number(left - 8) + "\" y=\"" + number(y + 11) +
               "\" text-anchor=\"end\" fill=\"#59636e\">" + std::to_string(i + 1) + "</text>";
        const double from = x(bar.sent.value_or(0));
        const double to = x(bar.answered.value_or(bar.sent.value_or(0)));
        const char* fill = bar.good ? "#1a7f37" : "#cf222e";
        out += "<rect x=\"" + number(from) + "\" y=\"" + number(y + 2) + "\" width=\"" +
               number(std::max(2.0, to - from)) + "\" height=\"11\" rx=\"2\" fill=\"" + fill + "\"" +
               (bar.answered ? "" : " fill-opacity=\"0.35\" stroke=\"#cf222e\" stroke-dasharray=\"3 2\"") + "/>";
        if (bar.firstByte) {
            const double tick = x(*bar.firstByte);
            out += "<line x1=\"" + number(tick) + "\" y1=\"" + number(y) + "\" x2=\"" + number(tick) + "\" y2=\"" +
                   number(y + 15) + "\" stroke=\"#1f2328\" stroke-width=\"2\"/>";
        }
        out += "<text x=\"" + number(left + width + 12) + "\" y=\"" + number(y + 11) + "\" fill=\"#1f2328\">";
        appendHtmlText(out, (bar.good ? "\u2713 " : "\u2717 ") + bar.label);
        out += "</text></g>";
    }
    out += "</svg>";
}

void appendLatencyChart(std::string& out, const std::vector<LatencyRow>& rows, double warnAt) {
    if (rows.empty()) {
        return;
    }
    double top = warnAt;
    for (const LatencyRow& row : rows) {
        top = std::max(top, row.max);
    }
    top = top > 0 ? top * 1.05 : 1;
    constexpr double left = 16;
    constexpr double width = 720;
    constexpr double group = 74;
    const double height = 10 + group * static_cast<double>(rows.size()) + 24;
    const double axisY = 6 + group * static_cast<double>(rows.size());
    const auto x = [top](double ms) { return left + width * std::max(0.0, ms) / top; };

    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"Answer times per address\" "
           "class=\"chart\" width=\"1100\" height=\"" +
           number(height) + "\" viewBox=\"0 0 1100 " + number(height) + "\" font-size=\"12\">";
    appendAxis(out, top, left, width, axisY, 4);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LatencyRow& row = rows[i];
        const double y = 6 + group * static_cast<double>(i);
        out += "<text x=\"" + number(left) + "\" y=\"" + number(y + 12) + "\" fill=\"#1f2328\" font-weight=\"600\">";
        appendHtmlText(out, row.url);
        out += "</text>";
        const struct {
            const char* name;
            double value;
            const char* fill;
        } figures[] = {{"median", row.median, "#0b57d0"},
                       {"95th percentile", row.p95, "#5b8def"},
                       {"maximum", row.max, "#a8c4f5"}};
        for (std::size_t k = 0; k < 3; ++k) {
            const double barY = y + 18 + 16 * static_cast<double>(k);
            out += "<rect x=\"" + number(left) + "\" y=\"" + number(barY) + "\" width=\"" +
                   number(std::max(1.0, x(figures[k].value) - left)) + "\" height=\"12\" rx=\"2\" fill=\"" +
                   figures[k].fill + "\"><title>" + figures[k].name + " " + htmlText(msText(figures[k].value)) +
                   "</title></rect><text x=\"" + number(x(figures[k].value) + 6) + "\" y=\"" + number(barY + 10) +
                   "\" fill=\"#1f2328\">" + figures[k].name + " " + htmlText(msText(figures[k].value)) + "</text>";
        }
    }
    if (warnAt > 0) {
        const double warnX = x(warnAt);
        out += "<line x1=\"" + number(warnX) + "\" y1=\"4\" x2=\"" + number(warnX) + "\" y2=\"" + number(axisY) +
               "\" stroke=\"#bc4c00\" stroke-width=\"1.5\" stroke-dasharray=\"5 4\"><title>half the client's time "
               "limit, " +
               htmlText(msText(warnAt)) + "</title></line>";
    }
    out += "</svg>";
}

} // namespace tovra::report::detail
