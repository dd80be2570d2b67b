#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace tovra::runner {

// The exit codes of tovra-run.
namespace ExitCode {
inline constexpr int Passed = 0;         // every scenario that ran passed (and, with --report, it registered)
inline constexpr int ScenarioFailed = 1; // a scenario failed, or an error ended its run
inline constexpr int Usage = 2;          // a wrong option or value, no secret key, a file that cannot be written
inline constexpr int Catalogue = 3;      // the catalogue could not be loaded or failed its integrity check
inline constexpr int Report = 4;         // the report was refused or could not be sent
} // namespace ExitCode

// What the program takes from its process besides the command line.
struct RunnerEnvironment {
    std::ostream* out = nullptr;          // the activity log, the progress and the summary
    std::ostream* err = nullptr;          // every error
    std::optional<std::string> secretKey; // from the environment
    bool colour = false;                  // out is a terminal and colour is not switched off
    // The running program's file, whose folder holds the default "public.pem"; empty for /proc/self/exe.
    std::filesystem::path programPath;
};

// The whole of tovra-run after the process's own set-up: options, catalogue, runs, summary, JUnit file and
// report. Gives the exit code.
int runTovraRun(int argc, const char* const* argv, const RunnerEnvironment& environment);

} // namespace tovra::runner
