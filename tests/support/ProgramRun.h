#pragma once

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

} // namespace tovra::test
