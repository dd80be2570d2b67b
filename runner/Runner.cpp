#include "runner/Runner.h"

#include "report/AtomicFile.h"
#include "report/ConsoleSummary.h"
#include "report/HtmlPage.h"
#include "report/JUnitReport.h"
#include "report/MarkdownSummary.h"
#include "report/ReportText.h"
#include "report/RunReport.h"
#include "runner/ConsoleToolkit.h"
#include "window/CommandLine.h"
#include "window/RunOrder.h"
#include "window/Unit1.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <vector>

namespace tovra::runner {
namespace {

using report::fileWriteProblem;
using report::printable;
using report::RunReport;
using report::unfinishedReport;
using report::writeHtmlPageFile;
using report::writeJUnitFile;
using report::writeMarkdownSummaryFile;
using report::writeSummary;

constexpr const char* program = "tovra-run";

const char* const footer = R"(The merchant's secret key never goes on the command line: set TOVRA_SECRET_KEY, or
name a file with --secret-key-file (its first line is the key).

Exit status:
  0  every scenario that ran passed (and with --report, the report registered)
  1  a scenario failed
  2  a wrong option or value, or no secret key
  3  the catalogue could not be loaded or failed its integrity check
  4  the report was refused or could not be sent

Colour only on a terminal, and never with NO_COLOR set.)";

struct RunnerOptions {
    CommandLineSettings shared;
    std::filesystem::path secretKeyFile;
    std::vector<std::int32_t> scenarios;
    bool report = false;
    std::filesystem::path junit;
    std::filesystem::path summaryMarkdown;
    std::filesystem::path html;
    bool quiet = false;
};

// Keeps each scenario's record as the window reports it, its long entries shortened (the request log holds them
// whole), and prints the progress line before each. So a run keeps at most one merchant's answer whole at a time,
// whatever the number of scenarios.
class Recorder : public ScenarioObserver {
public:
    Recorder(RunReport& report, std::ostream& out, bool quiet, bool colour)
        : fReport(report), fOut(out), fQuiet(quiet), fColour(colour) {}

    void scenarioStarting(std::size_t position, const TTovraScenarioList& list) override {
        ++fStarted;
        if (fQuiet) {
            return;
        }
        const TTovrAPIScenario& scenario = list.items.at(position);
        const std::string line = "[" + std::to_string(fStarted) + "/" + std::to_string(list.items.size()) + "] " +
                                 std::to_string(scenario.scenario_id) + " " + printable(scenario.scenario_name);
        fOut << (fColour ? "\x1b[1m" + line + "\x1b[0m" : line) << std::endl;
    }

    void scenarioFinished(const ScenarioRecord& record) override {
        if (record.position >= fReport.records.size()) {
            fReport.records.resize(record.position + 1);
        }
        ScenarioRecord kept;
        kept.position = record.position;
        kept.verdict = record.verdict;
        kept.mismatches = record.mismatches;
        kept.error = record.error;
        kept.elapsed = record.elapsed;
        kept.log.reserve(record.log.size());
        for (const std::string& line : record.log) {
            kept.log.push_back(line.size() > report::maxEntryCharacters ? report::shortenedEntry(line) : line);
        }
        fReport.records[record.position] = std::move(kept);
    }

private:
    RunReport& fReport;
    std::ostream& fOut;
    bool fQuiet;
    bool fColour;
    std::size_t fStarted = 0;
};

std::optional<std::string> readSecretKeyFile(const std::filesystem::path& file, std::ostream& err) {
    std::ifstream in(file, std::ios::binary);
    std::string key;
    if (!in || (!std::getline(in, key) && !in.eof())) {
        err << program << ": --secret-key-file: cannot read " << file.string() << "\n";
        return std::nullopt;
    }
    while (!key.empty() && (key.back() == '\r' || key.back() == '\n')) {
        key.pop_back();
    }
    if (key.empty()) {
        err << program << ": --secret-key-file: the first line of " << file.string() << " is empty\n";
        return std::nullopt;
    }
    return key;
}

// One report file the run writes: its option, its path, and how it is written from the run's report.
struct ReportFile {
    const char* option;
    const std::filesystem::path& path;
    void (*write)(const RunReport&, const std::filesystem::path&);
};

std::vector<ReportFile> reportFiles(const RunnerOptions& options) {
    std::vector<ReportFile> files;
    for (const ReportFile& file : {ReportFile{"--junit", options.junit, writeJUnitFile},
                                   ReportFile{"--summary-markdown", options.summaryMarkdown, writeMarkdownSummaryFile},
                                   ReportFile{"--html", options.html, writeHtmlPageFile}}) {
        if (!file.path.empty()) {
            files.push_back(file);
        }
    }
    return files;
}

// Writes the report to every report file asked for. False (each failure told on err) when one could not be written.
bool writeReports(const RunReport& report, const RunnerOptions& options, std::ostream& err) {
    bool written = true;
    for (const ReportFile& file : reportFiles(options)) {
        try {
            file.write(report, file.path);
        } catch (const std::exception& error) {
            err << program << ": " << file.option << ": " << error.what() << "\n";
            written = false;
        }
    }
    return written;
}

// A run that ends before its scenarios (the catalogue, an unknown --scenario) leaves a report saying so in place of
// the one that said it had not finished.
int endBeforeScenarios(RunReport& report, std::string why, const RunnerOptions& options, std::ostream& err,
                       int exitCode) {
    report.runError = std::move(why);
    err << program << ": " << printable(*report.runError) << "\n";
    writeReports(report, options, err);
    return exitCode;
}

} // namespace

int runTovraRun(int argc, const char* const* argv, const RunnerEnvironment& environment) {
    std::ostream& out = *environment.out;
    std::ostream& err = *environment.err;

    CLI::App app("Runs the scenario catalogue of the TOVRA SHOP API against a merchant's Prepare and Complete URLs, "
                 "as the bench's window does, and reports the verdicts.",
                 program);
    RunnerOptions options;
    addSharedOptions(app, options.shared);
    const CLI::Validator filled(
        [](std::string& value) { return value.empty() ? std::string("the value is empty") : std::string(); }, "");
    for (const char* name :
         {"--prepare-url", "--complete-url", "--service-id", "--merchant-user-id", "--merchant-trans-id"}) {
        app.get_option(name)->required()->check(filled);
    }
    app.add_option("--secret-key-file", options.secretKeyFile,
                   "File whose first line is the merchant's secret key (instead of TOVRA_SECRET_KEY)")
        ->group("Merchant")
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    app.add_option("--scenario", options.scenarios,
                   "Run this scenario (by id) and its chain, as \"Начать тест\" does; repeatable. Without it every "
                   "scenario runs")
        ->type_name("ID")
        ->take_all();
    app.add_flag("--report", options.report, "Send the report when every scenario passed");
    app.add_option("--junit", options.junit, "Write a JUnit XML report to this file")->type_name("PATH");
    app.add_option("--summary-markdown", options.summaryMarkdown,
                   "Write a summary in Markdown to this file (for $GITHUB_STEP_SUMMARY)")
        ->type_name("FILE");
    app.add_option("--html", options.html,
                   "Write the run as one self-contained HTML page to this file (for people: open it in a browser)")
        ->type_name("FILE");
    app.add_flag("--quiet", options.quiet, "Print only the summary");
    app.footer(footer);

    if (const std::optional<int> ended = parseCommandLine(app, argc, argv, out, err)) {
        return *ended;
    }

    std::optional<std::string> secretKey;
    if (!options.secretKeyFile.empty()) {
        secretKey = readSecretKeyFile(options.secretKeyFile, err);
        if (!secretKey) {
            return ExitCode::Usage;
        }
    } else {
        secretKey = environment.secretKey;
    }
    if (!secretKey) {
        err << program << ": no secret key: set TOVRA_SECRET_KEY or give --secret-key-file PATH\n";
        return ExitCode::Usage;
    }
    for (const ReportFile& file : reportFiles(options)) {
        if (const std::optional<std::string> problem = fileWriteProblem(file.path)) {
            err << program << ": " << file.option << ": " << file.path.string() << " cannot be written: " << *problem
                << "\n";
            return ExitCode::Usage;
        }
    }

    const auto started = std::chrono::steady_clock::now();
    WindowSettings settings;
    settings.programPath = environment.programPath;
    applyCommandLine(options.shared, settings);
    // Until the run ends, its report paths say that it has not: a run killed before then leaves no earlier run's
    // report standing.
    if (!writeReports(unfinishedReport(settings.requester.catalogueUrl), options, err)) {
        return ExitCode::Usage;
    }

    RunReport report;
    report.catalogueUrl = settings.requester.catalogueUrl;
    report.prepareUrl = options.shared.prepareUrl.value_or("");
    report.completeUrl = options.shared.completeUrl.value_or("");
    report.serviceId = options.shared.serviceId.value_or("");
    report.started = std::chrono::system_clock::now();
    ConsoleToolkit toolkit(out, err, options.quiet);
    Recorder recorder(report, out, options.quiet, environment.colour);
    settings.observer = &recorder;

    TfrmTOVRAAPI window(toolkit, std::move(settings));
    fillBoxes(options.shared, secretKey, toolkit);
    window.FormCreate();

    const TTovraScenarioList& catalogue = window.scenarioList();
    if (catalogue.items.empty() || !window.catalogueVerified()) {
        report.elapsed = std::chrono::steady_clock::now() - started;
        if (catalogue.items.empty()) {
            return endBeforeScenarios(report,
                                      "the scenario catalogue could not be loaded from " + report.catalogueUrl +
                                          " (the request log says why)",
                                      options, err, ExitCode::Catalogue);
        }
        return endBeforeScenarios(report,
                                  "the scenario catalogue from " + report.catalogueUrl +
                                      " failed its integrity check (is the public key the payment system's?)",
                                  options, err, ExitCode::Catalogue);
    }

    report.catalogue = catalogue;
    report.records.assign(catalogue.items.size(), std::nullopt);
    if (options.scenarios.empty()) {
        window.invoke(TfrmTOVRAAPI::Action::RunAll);
    } else {
        std::vector<std::size_t> starts;
        for (const std::int32_t id : options.scenarios) {
            const std::optional<std::size_t> position = findScenario(catalogue, id);
            if (!position) {
                report.elapsed = std::chrono::steady_clock::now() - started;
                return endBeforeScenarios(
                    report, "--scenario " + std::to_string(id) + ": the catalogue has no scenario with this id",
                    options, err, ExitCode::Usage);
            }
            starts.push_back(*position);
        }
        window.RunChains(starts);
    }
    // The verdicts as they stand in the window after the runs, for the report's check below.
    report.catalogue.items = window.scenarioList().items;
    report.elapsed = std::chrono::steady_clock::now() - started;

    writeSummary(report, out, environment.colour);
    const RunReport::Totals totals = report.totals();
    int exitCode = totals.failed + totals.errors > 0 ? ExitCode::ScenarioFailed : ExitCode::Passed;

    if (!writeReports(report, options, err)) {
        return ExitCode::Usage;
    }

    if (options.report && exitCode == ExitCode::Passed) {
        if (!everyScenarioPassed(window.scenarioList())) {
            err << program << ": the report needs every scenario of the catalogue passed; run them all\n";
            return ExitCode::Report;
        }
        window.invoke(TfrmTOVRAAPI::Action::Report);
        if (!window.registered()) {
            const std::string& message = window.registerMessage();
            err << program << ": the report was not registered: "
                << (message.empty() ? "no answer from " + catalogue.url_reg : printable(message)) << "\n";
            return ExitCode::Report;
        }
        if (!options.quiet) {
            out << "The report was registered." << std::endl;
        }
    } else if (options.report) {
        err << program << ": the report was not sent: not every scenario passed\n";
    }
    return exitCode;
}

} // namespace tovra::runner
