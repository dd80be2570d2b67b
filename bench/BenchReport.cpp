// Prints one Markdown table from Google Benchmark's JSON output files (--benchmark_out_format=json, run with
// repetitions): for every row, the median of "<Row>/project[/arg]" beside the median of "<Row>/baseline[/arg]" and
// their ratio. A "stall_ms" counter is shown with the time; a "cpu_ms" counter too, and the ratio of the two CPU
// times beside the ratio of the wall times; a "peak_mb" counter (a process's peak resident memory) too, and the
// ratio of the two peaks. Beside each median, the spread of the rounds: their coefficient of variation ("±4%", the
// standard deviation over the mean). Benchmarks not named that way are listed below the table.
//
//   tovra_bench_report FILE.json...
#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Median {
    double nanoseconds = 0;
    std::optional<double> spread; // coefficient of variation of the rounds' times
    std::optional<double> stallMs;
    std::optional<double> cpuMs;
    std::optional<double> peakMb;
};

struct Row {
    std::optional<Median> project;
    std::optional<Median> baseline;
};

double toNanoseconds(double value, const std::string& unit) {
    if (unit == "us") {
        return value * 1e3;
    }
    if (unit == "ms") {
        return value * 1e6;
    }
    if (unit == "s") {
        return value * 1e9;
    }
    return value;
}

std::string formatTime(double nanoseconds) {
    char text[32];
    if (nanoseconds >= 1e9) {
        std::snprintf(text, sizeof text, "%.2f s", nanoseconds / 1e9);
    } else if (nanoseconds >= 1e6) {
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    } else if (nanoseconds >= 1e3) {
        std::snprintf(text, sizeof text, "%.1f µs", nanoseconds / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    }
    return text;
}

std::string cell(const std::optional<Median>& median) {
    if (!median) {
        return "-";
    }
    std::string text = formatTime(median->nanoseconds);
    if (median->spread) {
        char spread[32];
        std::snprintf(spread, sizeof spread, " ±%.0f%%", *median->spread * 100);
        text += spread;
    }
    if (median->stallMs) {
        char stall[48];
        std::snprintf(stall, sizeof stall, " (stall %.0f ms)", *median->stallMs);
        text += stall;
    }
    if (median->cpuMs) {
        char cpu[48];
        std::snprintf(cpu, sizeof cpu, " (CPU %.2f ms)", *median->cpuMs);
        text += cpu;
    }
    if (median->peakMb) {
        char peak[48];
        std::snprintf(peak, sizeof peak, " (peak %.1f MiB)", *median->peakMb);
        text += peak;
    }
    return text;
}

// "LogLines/project/iterations:1/real_time" gives row "LogLines", side "project"; "LongAnswer/baseline/1048576"
// gives row "LongAnswer/1048576", side "baseline". The run options Google Benchmark appends are not part of it.
bool split(const std::string& runName, std::string& row, std::string& side) {
    std::vector<std::string> parts;
    std::stringstream in(runName);
    for (std::string part; std::getline(in, part, '/');) {
        const bool option = part.find(':') != std::string::npos || part == "real_time" || part == "manual_time" ||
                            part == "process_time";
        if (!option) {
            parts.push_back(part);
        }
    }
    if (parts.size() < 2 || (parts[1] != "project" && parts[1] != "baseline")) {
        return false;
    }
    side = parts[1];
    row = parts[0];
    for (std::size_t i = 2; i < parts.size(); ++i) {
        row += "/" + parts[i];
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE.json...\n";
        return 2;
    }
    std::map<std::string, Row> rows; // by name: the runs come in random order
    std::vector<std::string> unpaired;
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i]);
        nlohmann::json document;
        try {
            document = nlohmann::json::parse(file);
        } catch (const std::exception& error) {
            std::cerr << argv[i] << ": not a benchmark result: " << error.what() << "\n";
            return 1;
        }
        const nlohmann::json runs = document.value("benchmarks", nlohmann::json::array());
        // The coefficients of variation first, by run name, to go beside the medians.
        std::map<std::string, double> spreads;
        for (const auto& run : runs) {
            if (run.value("run_type", "") == "aggregate" && run.value("aggregate_name", "") == "cv") {
                spreads[run.value("run_name", "")] = run.value("real_time", 0.0);
            }
        }
        for (const auto& run : runs) {
            if (run.value("run_type", "") != "aggregate" || run.value("aggregate_name", "") != "median") {
                continue;
            }
            const std::string runName = run.value("run_name", "");
            Median median;
            median.nanoseconds = toNanoseconds(run.value("real_time", 0.0), run.value("time_unit", "ns"));
            if (const auto found = spreads.find(runName); found != spreads.end()) {
                median.spread = found->second;
            }
            if (run.contains("stall_ms")) {
                median.stallMs = run["stall_ms"].get<double>();
            }
            if (run.contains("cpu_ms")) {
                median.cpuMs = run["cpu_ms"].get<double>();
            }
            if (run.contains("peak_mb")) {
                median.peakMb = run["peak_mb"].get<double>();
            }
            std::string row;
            std::string side;
            if (!split(runName, row, side)) {
                unpaired.push_back(runName + ": " + cell(median));
                continue;
            }
            (side == "project" ? rows[row].project : rows[row].baseline) = median;
        }
    }
    std::cout << "| row | project (median) | baseline (median) | ratio |\n|---|---|---|---|\n";
    for (const auto& [name, row] : rows) {
        std::string ratio = "-";
        if (row.project && row.baseline && row.baseline->nanoseconds > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2fx", row.project->nanoseconds / row.baseline->nanoseconds);
            ratio = text;
            if (row.project->cpuMs && row.baseline->cpuMs && *row.baseline->cpuMs > 0) {
                std::snprintf(text, sizeof text, " (CPU %.2fx)", *row.project->cpuMs / *row.baseline->cpuMs);
                ratio += text;
            }
            if (row.project->peakMb && row.baseline->peakMb && *row.baseline->peakMb > 0) {
                std::snprintf(text, sizeof text, " (memory %.2fx)", *row.project->peakMb / *row.baseline->peakMb);
                ratio += text;
            }
        }
        std::cout << "| " << name << " | " << cell(row.project) << " | " << cell(row.baseline) << " | " << ratio
                  << " |\n";
    }
    if (!unpaired.empty()) {
        std::cout << "\nWithout a baseline:\n";
        for (const std::string& line : unpaired) {
            std::cout << "- " << line << "\n";
        }
    }
    return 0;
}
