#include "runner/Runner.h"

#include "report/AtomicFile.h"
#include "report/ConsoleSummary.h"
#include "report/HarArchive.h"
#include "report/HtmlPage.h"
#include "report/JUnitReport.h"
#include "report/MarkdownSummary.h"
#include "report/ReportText.h"
#include "report/RunCollector.h"
#include "report/RunReport.h"
#include "runner/ConsoleToolkit.h"
#include "window/CommandLine.h"
#include "window/DiagnosisText.h"
#include "window/RunOrder.h"
#include "window/SecretKey.h"
#include "window/Unit1.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// Whether two paths name one file: the same path once made absolute and normal, or one file that both lead to
// (a link, or another spelling of an existing path).
bool sameFile(const std::filesystem::path& one, const std::filesystem::path& other) {
    std::error_code error;
    if (std::filesystem::absolute(one, error).lexically_normal() ==
        std::filesystem::absolute(other, error).lexically_normal()) {
        return true;
    }
    return std::filesystem::equivalent(one, other, error);
}

const char* const footer = R"(The merchant's secret key never goes on the command line: set TOVRA_SECRET_KEY, or
name a file with --secret-key-file (its first line is the key).

Probes (--probes, --probes-only) send calls no catalogue sends and create payments of their own, each with a
tovra_trans_id made from the run's start (15 digits, starting with 9): run them against a staging server, never
production. They never change which scenarios count as passed; --report is about the catalogue alone.

Exit status:
  0    every scenario that ran passed, and every probe that ran (and with --report, the report registered)
  1    a scenario or a probe failed
  2    a wrong option or value, no secret key, or a file or folder that cannot be written
  3    the catalogue could not be loaded, holds no scenarios or failed its integrity check
  4    the report was refused or could not be sent
  5    an entry of the request log could not be written
  130  interrupted by SIGINT (Ctrl+C); 143 by SIGTERM, 129 by SIGHUP; 141 when standard output was
       closed: the exchange under way is abandoned, the summary and the report files tell what ran, the
       rest is skipped

--color auto colours only on a terminal, with NO_COLOR unset or empty and TERM not "dumb".)";

struct RunnerOptions {
    CommandLineSettings shared;
    std::filesystem::path secretKeyFile;
    std::vector<std::int32_t> scenarios;
    bool report = false;
    std::filesystem::path junit;
    std::filesystem::path summaryMarkdown;
    std::filesystem::path html;
    std::filesystem::path har;
    bool quiet = false;
    std::string colour = "auto";
    bool failFast = false;
    // The probes: --probes [LIST] (one value, empty for all), --probes-only and what they take.
    std::vector<std::string> probes;
    bool probesOnly = false;
    std::size_t raceCount = 10;
    double probeDeadline = 2.0;
    std::vector<std::string> probeOrders;
    std::vector<std::string> probeAmounts;
};

// The probes named in a --probes list ("race,retry"), in the order given; an empty list names every probe. None,
// with why, for a name no probe has.
std::optional<std::vector<ProbeKind>> probesNamed(const std::string& list, std::string& problem) {
    if (list.empty()) {
        return everyProbe();
    }
    std::vector<ProbeKind> kinds;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::optional<ProbeKind> kind = probeNamed(name);
        if (!kind) {
            std::string known;
            for (const ProbeKind each : everyProbe()) {
                known += (known.empty() ? "" : ", ") + std::string(probeName(each));
            }
            problem = "unknown probe \"" + name + "\" (the probes are " + known + ")";
            return std::nullopt;
        }
        kinds.push_back(*kind);
        if (comma == std::string::npos) {
            return kinds;
        }
        start = comma + 1;
    }
}

// A whole number from 1 to 1,000 for --race.
std::string raceCountProblem(const std::string& value) {
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1 || count > 1000) {
        return "the race sends 1 to 1000 Completes together, not \"" + value + "\"";
    }
    return {};
}

// Seconds above zero (at least a millisecond, at most a day) for --probe-deadline.
std::string deadlineProblem(const std::string& value) {
    return secondsProblem(value, "the deadline");
}

// A usage error found after the options were read, said as the parser says its own.
int usageError(std::ostream& err, const std::string& text) {
    err << program << ": " << text << "\nTry '" << program << " --help' for more information.\n";
    return ExitCode::Usage;
}

bool useColour(const std::string& mode, const RunnerEnvironment& environment) {
    if (mode == "always" || mode == "never") {
        return mode == "always";
    }
    return environment.outIsTerminal && environment.noColor.empty() && environment.term != "dumb";
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

// Keeps each scenario's record as the window reports it, its long entries shortened (the request log holds them
// whole), and prints the progress line before each. So a run keeps at most one merchant's answer whole at a time,
// whatever the number of scenarios.
class Recorder : public ScenarioObserver {
public:
    Recorder(RunReport& report, std::ostream& out, bool quiet, bool colour)
        : fReport(report), fOut(out), fQuiet(quiet), fColour(colour) {}

    // The number of scenarios the run is to run, for the progress lines' "[k/N]".
    void expect(std::size_t scenarios) { fExpected = scenarios; }

    void scenarioStarting(std::size_t position, const TTovraScenarioList& list) override {
        ++fStarted;
        fRunning = position;
        if (fQuiet) {
            return;
        }
        const TTovrAPIScenario& scenario = list.items.at(position);
        const std::string line = "[" + std::to_string(fStarted) + "/" + std::to_string(fExpected) + "] " +
                                 std::to_string(scenario.scenario_id) + " " + printable(scenario.scenario_name);
        fOut << (fColour ? "\x1b[1m" + line + "\x1b[0m" : line) << std::endl;
    }

    // The reports tell a scenario's diagnosis only when it did not pass: a passed one's, with its call's whole
    // exchange, would be kept by nobody.
    bool keepsPassedDiagnoses() const override { return false; }

    void scenarioFinished(ScenarioRecord&& record) override {
        fRunning.reset();
        const std::size_t position = record.position;
        if (record.verdict != ScenarioRecord::Verdict::Passed && !fFirstFailed) {
            fFirstFailed = position;
        }
        if (position >= fReport.records.size()) {
            fReport.records.resize(position + 1);
        }
        fReport.records[position] = report::keptRecord(std::move(record));
        // After the scenario's log lines, why it did not pass, in a few lines; a passed one costs no text.
        const ScenarioRecord& kept = *fReport.records[position];
        if (!fQuiet && kept.verdict != ScenarioRecord::Verdict::Passed && kept.diagnosis) {
            fOut << printable("Diagnosis of scenario " + kept.diagnosis->title + ":\n" +
                              diagnosisSummary(*kept.diagnosis))
                 << std::flush;
        }
    }

    // The scenario that started and never finished: the one whose exchange a stop abandoned.
    const std::optional<std::size_t>& running() const { return fRunning; }
    // The first scenario that did not pass, for --fail-fast.
    const std::optional<std::size_t>& firstFailed() const { return fFirstFailed; }

private:
    RunReport& fReport;
    std::ostream& fOut;
    bool fQuiet;
    bool fColour;
    std::size_t fStarted = 0;
    std::size_t fExpected = 0;
    std::optional<std::size_t> fRunning;
    std::optional<std::size_t> fFirstFailed;
};

// What stops a run before its end, asked between scenarios and while an exchange waits: a signal, standard output
// closed under the run (a pipe to head), or with --fail-fast a scenario that did not pass.
class StopCheck {
public:
    StopCheck(const RunnerEnvironment& environment, std::ostream& out, const Recorder& recorder, bool failFast)
        : fEnvironment(environment), fOut(out), fRecorder(recorder), fFailFast(failFast) {}

    bool operator()() {
        if (fExitCode) {
            return true;
        }
        if (const int signal = fEnvironment.stopSignal ? fEnvironment.stopSignal() : 0; signal != 0) {
            stop(ExitCode::interruptedBy(signal), "interrupted by " + signalName(signal));
        } else if (fOut.fail()) {
            stop(ExitCode::interruptedBy(SIGPIPE), "standard output was closed");
        } else if (fFailFast && fRecorder.firstFailed()) {
            fWhy = "--fail-fast stopped the run after a scenario did not pass";
            fFailFastStopped = true;
        }
        return fExitCode.has_value() || fFailFastStopped;
    }

    // The exit code of an interruption, none when the run was not interrupted (--fail-fast is no interruption).
    const std::optional<int>& interruption() const { return fExitCode; }
    // What stopped the run; empty when nothing did.
    const std::string& why() const { return fWhy; }

private:
    void stop(int exitCode, std::string why) {
        fExitCode = exitCode;
        fWhy = std::move(why);
    }

    const RunnerEnvironment& fEnvironment;
    std::ostream& fOut;
    const Recorder& fRecorder;
    bool fFailFast;
    bool fFailFastStopped = false;
    std::optional<int> fExitCode;
    std::string fWhy;
};

// The request log's lost entries: the first said at once on err, all of them counted for the summary.
class RequestLogWatch {
public:
    explicit RequestLogWatch(std::ostream& err) : fErr(err) {}

    void operator()(const RequestLogFailure& failure) {
        if (fLost++ == 0) {
            fProblem = failure.file + ": " + failure.reason;
            fErr << program << ": the request log could not be written (" << printable(fProblem)
                 << "): the record of what was sent is incomplete" << std::endl;
        }
    }

    std::size_t lost() const { return fLost; }
    const std::string& problem() const { return fProblem; }

private:
    std::ostream& fErr;
    std::size_t fLost = 0;
    std::string fProblem;
};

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

// A run that ends before its scenarios (the catalogue, an unknown --scenario, an interruption) leaves a report
// saying so in place of the one that said it had not finished.
int endBeforeScenarios(RunReport& report, std::string why, const RunnerOptions& options, std::ostream& err,
                       int exitCode) {
    report.runError = std::move(why);
    err << program << ": " << printable(*report.runError) << "\n";
    writeReports(report, options, err);
    return exitCode;
}

// The run's exchanges as an HTTP archive (--har): each entry written into the new file as its exchange ends, so
// that the run keeps none of them, and the file put in the path's place once the run is over (AtomicFile), as every
// report file is. Until then the path holds an archive without entries that says the run has not finished.
class ExchangeArchive {
public:
    // Writes the stand-in to the path, then opens the new file. Throws std::runtime_error naming the path when
    // either cannot be written.
    explicit ExchangeArchive(const std::filesystem::path& path) : fFile((writeStandIn(path), path)) {}

    void add(const HttpExchange& exchange, std::string_view purpose) { fWriter.add(exchange, purpose); }
    // Closes the archive and puts it in place. Throws std::runtime_error naming the path when it cannot.
    void commit() {
        fWriter.finish();
        fFile.commit();
    }

private:
    static void writeStandIn(const std::filesystem::path& path) {
        report::writeFileAtomically(path, [](std::ostream& out) {
            report::HarWriter standIn(out, report::harCreator(program),
                                      "The run has not finished: tovra-run is still running, or it was killed "
                                      "before it could write its archive");
            standIn.finish();
        });
    }

    report::AtomicFile fFile;
    report::HarWriter fWriter{fFile.stream(), report::harCreator(program)};
};

// The key from --secret-key-file, or from the environment without it; none after saying why on err.
std::optional<std::string> secretKeyOf(const RunnerOptions& options, const RunnerEnvironment& environment,
                                       std::ostream& err) {
    SecretKeyFile chosen = consoleSecretKey(options.secretKeyFile, environment.secretKey);
    if (!chosen.warning.empty()) {
        err << program << ": warning: " << printable(chosen.warning) << "\n";
    }
    if (!chosen.key) {
        err << program << ": " << printable(chosen.error) << "\n";
    }
    return std::move(chosen.key);
}

// Runs the probes after the catalogue through the window's own action, unless the run was stopped first. A stop
// during the probes abandons the exchange under way: the probe it belonged to is left out of the report, and the
// probes after it do not run.
void runProbes(TfrmTOVRAAPI& window, RunReport& report, StopCheck& stop, std::ostream& out, bool quiet) {
    if (stop()) {
        report.probesNotRun = "the run was stopped before them (" + stop.why() + ")";
        return;
    }
    if (!quiet) {
        out << "Probes: they make payments of their own (a staging server only, never production)" << std::endl;
    }
    window.invoke(TfrmTOVRAAPI::Action::Probes);
    report.probes = window.probeResults();
    if (stop.interruption()) {
        if (!report.probes.empty()) {
            report.probes.pop_back();
        }
        report.probesNotRun = stop.why() + " during the probes: the probe under way was abandoned, and those after "
                                           "it did not run";
    }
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
    // The client speaks only http and https: another scheme, or no scheme at all, would fail every call of the run.
    const CLI::Validator webAddress(
        [](std::string& value) {
            const auto starts = [&value](std::string_view scheme) {
                return value.size() > scheme.size() &&
                       std::equal(scheme.begin(), scheme.end(), value.begin(), [](char a, char b) {
                           return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
                       });
            };
            return value.empty() || starts("http://") || starts("https://")
                       ? std::string()
                       : "\"" + printable(value) + "\" is no http:// or https:// address";
        },
        "");
    for (const char* name : {"--prepare-url", "--complete-url", "--catalogue-url"}) {
        app.get_option(name)->check(webAddress);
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
    app.add_flag("--fail-fast", options.failFast,
                 "Stop after the first scenario that does not pass; the rest are reported as skipped");
    app.add_flag("--report", options.report, "Send the report when every scenario passed");
    app.add_option("--junit", options.junit, "Write a JUnit XML report to this file")->type_name("PATH");
    app.add_option("--summary-markdown", options.summaryMarkdown,
                   "Write a summary in Markdown to this file (for $GITHUB_STEP_SUMMARY)")
        ->type_name("FILE");
    app.add_option("--html", options.html,
                   "Write the run as one self-contained HTML page to this file (for people: open it in a browser)")
        ->type_name("FILE");
    app.add_option("--har", options.har,
                   "Write every exchange of the run as an HTTP archive (HAR 1.2) to this file, for a browser's "
                   "network panel")
        ->type_name("FILE");
    app.add_flag("--quiet", options.quiet, "Print only the summary");
    app.add_option("--color", options.colour, "Colour the output: auto (on a terminal), always or never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}).description(""));

    const std::string probes = "Probes (extra payments: a staging server only, never production)";
    CLI::Option* probesOption =
        app.add_option("--probes", options.probes,
                       "Run the probes after the catalogue: every probe, or those of a comma-separated LIST of "
                       "race, retry, order, tamper, malformed, latency")
            ->group(probes)
            ->type_name("[LIST]")
            ->expected(0, 1)
            ->check(CLI::Validator(
                [](std::string& value) {
                    std::string problem;
                    probesNamed(value, problem);
                    return problem;
                },
                ""));
    app.add_flag("--probes-only", options.probesOnly,
                 "Run the probes (those of --probes, or every one) and not the catalogue's scenarios")
        ->group(probes);
    CLI::Option* raceOption =
        app.add_option("--race", options.raceCount,
                       "How many identical Completes the race probe sends together (1 to 1000, default 10)")
            ->group(probes)
            ->type_name("N")
            ->check(CLI::Validator(raceCountProblem, ""));
    CLI::Option* deadlineOption =
        app.add_option("--probe-deadline", options.probeDeadline,
                       "How long the retry probe's first Complete and each malformed call may take before the bench "
                       "gives up on it, in seconds (default 2)")
            ->group(probes)
            ->type_name("SECONDS")
            ->check(CLI::Validator(deadlineProblem, ""));
    CLI::Option* orderOption =
        app.add_option("--probe-order", options.probeOrders,
                       "The merchant_trans_id of an order the probes pay, taken whole, instead of the catalogue's "
                       "first paying order; repeatable: each probe takes the next order")
            ->group(probes)
            ->type_name("ID")
            ->take_all()
            ->check(filled);
    CLI::Option* amountOption =
        app.add_option("--probe-amount", options.probeAmounts,
                       "The amount of the order of --probe-order (one for all of them, or one for each)")
            ->group(probes)
            ->type_name("N")
            ->take_all()
            ->check(filled);
    app.footer(footer);

    if (const std::optional<int> ended = parseCommandLine(app, argc, argv, out, err)) {
        return *ended;
    }

    const bool probesWanted = probesOption->count() > 0 || options.probesOnly;
    ProbeSettings probeSettings;
    if (!probesWanted) {
        for (const CLI::Option* given : {raceOption, deadlineOption, orderOption, amountOption}) {
            if (given->count() > 0) {
                return usageError(err, given->get_name() + " needs --probes or --probes-only");
            }
        }
    } else {
        std::string problem;
        probeSettings.probes = *probesNamed(options.probes.empty() ? std::string() : options.probes.front(), problem);
        probeSettings.raceCount = options.raceCount;
        probeSettings.deadline =
            std::chrono::milliseconds(static_cast<long long>(std::llround(options.probeDeadline * 1000.0)));
        const std::size_t amounts = options.probeAmounts.size();
        const std::size_t orders = options.probeOrders.size();
        if (amounts > 1 && amounts != orders) {
            return usageError(err, "--probe-amount: give one amount for all the orders or one for each (" +
                                       std::to_string(orders) + " --probe-order, " + std::to_string(amounts) +
                                       " --probe-amount)");
        }
        for (std::size_t i = 0; i < std::max<std::size_t>(orders, amounts); ++i) {
            ProbeOrder order;
            order.merchantTransId = i < orders ? options.probeOrders[i] : std::string();
            order.amount = amounts == 0 ? std::string() : options.probeAmounts[amounts == 1 ? 0 : i];
            probeSettings.orders.push_back(std::move(order));
        }
        if (options.probesOnly && !options.scenarios.empty()) {
            return usageError(err, "--scenario runs catalogue scenarios, which --probes-only leaves out");
        }
        if (options.probesOnly && options.report) {
            return usageError(err, "--report needs every scenario of the catalogue run, which --probes-only leaves "
                                   "out");
        }
    }

    const std::optional<std::string> secretKey = secretKeyOf(options, environment, err);
    if (!secretKey) {
        return ExitCode::Usage;
    }
    std::vector<std::pair<const char*, std::filesystem::path>> outputs;
    for (const ReportFile& file : reportFiles(options)) {
        outputs.emplace_back(file.option, file.path);
    }
    if (!options.har.empty()) {
        outputs.emplace_back("--har", options.har);
    }
    for (auto at = outputs.begin(); at != outputs.end(); ++at) {
        // Not a structured binding: the lambda below captures the path, which clang 14 refuses of a binding.
        const char* const option = at->first;
        const std::filesystem::path& path = at->second;
        if (const std::optional<std::string> problem = fileWriteProblem(path)) {
            err << program << ": " << option << ": " << path.string() << " cannot be written: " << *problem << "\n";
            return ExitCode::Usage;
        }
        // Two reports at one path would leave only the one written last.
        const auto same = std::find_if(outputs.begin(), at, [&path](const auto& earlier) {
            return sameFile(earlier.second, path);
        });
        if (same != at) {
            err << program << ": " << option << ": " << path.string() << " is also the " << same->first << " file\n";
            return ExitCode::Usage;
        }
    }
    // A folder given with --request-log-dir was checked with the options; the working folder is checked here.
    if (options.shared.requestLogDir.empty()) {
        if (const std::optional<std::string> problem = requestLogFolderProblem({})) {
            err << program << ": the request log cannot be written in the working folder: " << *problem
                << " (choose a folder with --request-log-dir)\n";
            return ExitCode::Usage;
        }
    }

    const bool colour = useColour(options.colour, environment);
    const auto started = std::chrono::steady_clock::now();
    WindowSettings settings;
    settings.programPath = environment.programPath;
    applyCommandLine(options.shared, settings);
    settings.probes = probeSettings;
    // Until the run ends, its report paths say that it has not: a run killed before then leaves no earlier run's
    // report standing.
    if (!writeReports(unfinishedReport(settings.requester.catalogueUrl), options, err)) {
        return ExitCode::Usage;
    }
    std::optional<ExchangeArchive> archive;
    if (!options.har.empty()) {
        try {
            archive.emplace(options.har);
        } catch (const std::exception& error) {
            err << program << ": --har: " << error.what() << "\n";
            return ExitCode::Usage;
        }
    }

    RunReport report;
    report.catalogueUrl = settings.requester.catalogueUrl;
    report.prepareUrl = options.shared.prepareUrl.value_or("");
    report.completeUrl = options.shared.completeUrl.value_or("");
    report.serviceId = options.shared.serviceId.value_or("");
    report.started = std::chrono::system_clock::now();
    report.exchangeTimeLimit = settings.requester.exchangeTimeout;
    ConsoleToolkit toolkit(out, err, options.quiet);
    Recorder recorder(report, out, options.quiet, colour);
    StopCheck stop(environment, out, recorder, options.failFast);
    RequestLogWatch requestLog(err);
    settings.observer = &recorder;
    settings.keepDiagnoses = false; // a console shows no diagnosis dialog
    settings.stopRequested = [&stop] { return stop(); };
    settings.requester.onLogFailure = [&requestLog](const RequestLogFailure& failure) { requestLog(failure); };
    const TfrmTOVRAAPI* shown = nullptr; // the window, once made: its catalogue names the exchanges' purposes
    // Only the archive tells what headers a request went out with.
    settings.requester.recordRequestHeaders = archive.has_value();
    if (archive) {
        settings.requester.onExchange = [&archive, &recorder, &shown](const HttpExchange& exchange) {
            static const TTovraScenarioList none;
            archive->add(exchange,
                         report::exchangePurpose(exchange, shown ? shown->scenarioList() : none, recorder.running()));
        };
    }
    // The archive is closed last, once the report's exchange is in it; one that cannot be written is a usage error
    // unless a signal ended the run.
    const auto finish = [&archive, &err](int exitCode) {
        if (archive) {
            try {
                archive->commit();
            } catch (const std::exception& error) {
                err << program << ": --har: " << error.what() << "\n";
                return exitCode > 128 ? exitCode : ExitCode::Usage;
            }
        }
        return exitCode;
    };

    TfrmTOVRAAPI window(toolkit, std::move(settings));
    shown = &window;
    fillBoxes(options.shared, secretKey, toolkit);
    window.FormCreate();

    const TTovraScenarioList& catalogue = window.scenarioList();
    const auto elapsed = [&started] { return std::chrono::steady_clock::now() - started; };
    if (stop.interruption()) {
        report.elapsed = elapsed();
        return finish(endBeforeScenarios(report, "the run was " + stop.why() + " before its scenarios ran", options, err,
                                  *stop.interruption()));
    }
    if (catalogue.items.empty() || !window.catalogueVerified()) {
        report.elapsed = elapsed();
        const int exitCode = ExitCode::Catalogue;
        // The load says what came of it: a download that failed, a body that is no catalogue, or one without
        // scenarios, each with its own reason.
        const CatalogueLoad& load = window.catalogueLoad();
        if (load.outcome != CatalogueLoad::Outcome::Loaded) {
            return finish(endBeforeScenarios(
                report, "the scenario catalogue could not be loaded from " + report.catalogueUrl + ": " + load.message,
                options, err, exitCode));
        }
        if (catalogue.items.empty()) {
            return finish(endBeforeScenarios(report,
                                             "the scenario catalogue from " + report.catalogueUrl +
                                                 " holds no scenarios",
                                             options, err, exitCode));
        }
        return finish(endBeforeScenarios(report,
                                  "the scenario catalogue from " + report.catalogueUrl +
                                      " failed its integrity check (is the public key the payment system's?)",
                                  options, err, exitCode));
    }

    report.records.assign(catalogue.items.size(), std::nullopt);
    const ScenarioIndex index(catalogue);
    std::vector<std::size_t> starts;
    if (options.scenarios.empty()) {
        starts = runEveryScenarioStarts(catalogue, index);
    } else {
        for (const std::int32_t id : options.scenarios) {
            const std::optional<std::size_t> position = index.find(id);
            if (!position) {
                report.catalogue = catalogue;
                report.elapsed = elapsed();
                return finish(endBeforeScenarios(
                    report, "--scenario " + std::to_string(id) + ": the catalogue has no scenario with this id",
                    options, err, ExitCode::Usage));
            }
            starts.push_back(*position);
        }
    }
    if (options.probesOnly) {
        report.catalogueNotRun = "--probes-only";
    } else {
        recorder.expect(scenariosReached(catalogue, index, starts));
        if (options.scenarios.empty()) {
            window.invoke(TfrmTOVRAAPI::Action::RunAll);
        } else {
            window.RunChains(starts);
        }
    }
    // The catalogue with the verdicts as they stand in the window after the runs, for the report's check below.
    report.catalogue = catalogue;
    report.stoppedBy = stop.why();
    report.abandoned = recorder.running();
    if (probesWanted) {
        runProbes(window, report, stop, out, options.quiet);
    }
    report.requestLogLost = requestLog.lost();
    report.requestLogProblem = requestLog.problem();
    if (stop.interruption()) {
        err << program << ": " << stop.why()
            << (report.abandoned ? ": the exchange under way was abandoned" : std::string())
            << "; the scenarios not run are reported as skipped\n";
    }
    report.elapsed = elapsed();

    writeSummary(report, out, colour);
    const RunReport::Totals totals = report.totals();
    // Whether the catalogue passed, which alone decides whether the report may go; a failed probe counts after it.
    int exitCode = totals.failed + totals.errors > 0 ? ExitCode::ScenarioFailed : ExitCode::Passed;
    const bool written = writeReports(report, options, err);
    if (stop.interruption()) {
        return finish(*stop.interruption());
    }
    if (!written) {
        return finish(ExitCode::Usage);
    }

    if (options.report && exitCode == ExitCode::Passed) {
        if (!everyScenarioPassed(window.scenarioList())) {
            err << program << ": the report needs every scenario of the catalogue passed; run them all\n";
            exitCode = ExitCode::Report;
        } else {
            window.invoke(TfrmTOVRAAPI::Action::Report);
            if (stop.interruption()) {
                err << program << ": " << stop.why() << " while the report was being sent\n";
                return finish(*stop.interruption());
            }
            if (!window.registered()) {
                const std::string& message = window.registerMessage();
                err << program << ": the report was not registered: "
                    << (message.empty() ? "no answer from " + catalogue.url_reg : printable(message)) << "\n";
                exitCode = ExitCode::Report;
            } else if (!options.quiet) {
                out << "The report was registered." << std::endl;
            }
        }
    } else if (options.report) {
        err << program << ": the report was not sent: not every scenario passed\n";
    }
    if (requestLog.lost() > report.requestLogLost) {
        err << program << ": the request log lost " << requestLog.lost() << " entries in all\n";
    }
    if (exitCode == ExitCode::Passed && report.probeTotals().failed > 0) {
        exitCode = ExitCode::ScenarioFailed;
    }
    return finish(requestLog.lost() > 0 ? ExitCode::RequestLog : exitCode);
}

} // namespace tovra::runner
