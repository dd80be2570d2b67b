#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tovra::test {

// What a finished program left: its exit code (or 128 + the signal that ended it) and its two outputs.
struct ProgramResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end with the given arguments, its outputs in files of `scratch`, and the environment
// of this process with `environment` set on top (an empty value removes the variable).
ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch);

// The same with standard output on a terminal of its own (a pseudo-terminal), whose lines end in CR LF.
ProgramResult runProgramOnTerminal(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& scratch);

// A program started in the background, as runProgram starts it, for tests that signal it or close its output while
// it runs. Its standard output goes to a file of `scratch`, or with `outputToPipe` to a pipe the test reads.
// Destroyed while the program still runs, it kills the program and waits for it.
class StartedProgram {
public:
    StartedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch,
                   bool outputToPipe = false);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    void signal(int signal) const;
    // With outputToPipe: the output up to and including its next line feed (less at its end), and closing the
    // pipe's reading end, so that the program's next write to standard output fails.
    std::string readLine();
    void closeOutput();
    // Waits for the program's end.
    ProgramResult wait();

private:
    pid_t fPid = -1;
    int fOutput = -1;
    std::filesystem::path fScratch;
    bool fWaited = false;
};

} // namespace tovra::test
