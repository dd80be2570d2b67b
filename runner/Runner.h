#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace tovra::runner {

// The exit codes of tovra-run. When several apply, the first of these wins: an interruption, a usage error, the
// catalogue, the request log, the report, a failed scenario.
namespace ExitCode {
inline constexpr int Passed = 0;         // every scenario that ran passed (and, with --report, it registered)
inline constexpr int ScenarioFailed = 1; // a scenario failed, or an error ended its run
inline constexpr int Usage = 2;          // a wrong option or value, no secret key, a file that cannot be written
inline constexpr int Catalogue = 3;      // the catalogue could not be loaded, has no scenarios or failed its check
inline constexpr int Report = 4;         // the report was refused or could not be sent
inline constexpr int RequestLog = 5;     // an entry of the request log could not be written
// Stopped by a signal: 128 and its number, as a shell reports a program the signal ended (130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP); 141 (as for SIGPIPE) when standard output was closed under the run.
inline constexpr int interruptedBy(int signal) {
    return 128 + signal;
}
} // namespace ExitCode

// What the program takes from its process besides the command line.
struct RunnerEnvironment {
    std::ostream* out = nullptr;          // the activity log, the progress and the summary
    std::ostream* err = nullptr;          // every error
    std::optional<std::string> secretKey; // from the environment
    // For --color auto: whether out is a terminal, and the values of NO_COLOR and TERM (empty when unset).
    bool outIsTerminal = false;
    std::string noColor;
    std::string term;
    // The running program's file, whose folder holds the default "public.pem"; empty for /proc/self/exe.
    std::filesystem::path programPath;
    // The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), or 0; asked between scenarios and while an
    // exchange waits. May be empty.
    std::function<int()> stopSignal;
};

// The whole of tovra-run after the process's own set-up: options, catalogue, runs, summary, report files and
// report. Gives the exit code.
int runTovraRun(int argc, const char* const* argv, const RunnerEnvironment& environment);

} // namespace tovra::runner
