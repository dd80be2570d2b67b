#include "tests/support/ProgramRun.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovra::test {

namespace {

// Runs the program with standard output on the given descriptor (or in a file when it is -1); when readDescriptor is
// not -1, it reads the descriptor's other end while the program runs.
ProgramResult spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch,
                           int outDescriptor, int readDescriptor) {
    const std::filesystem::path outFile = scratch / "program.out";
    const std::filesystem::path errFile = scratch / "program.err";

    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable(*entry);
        if (!environment.count(variable.substr(0, variable.find('=')))) {
            env.push_back(variable);
        }
    }
    for (const auto& [name, value] : environment) {
        if (!value.empty()) {
            env.push_back(name + "=" + value);
        }
    }
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (std::string& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outDescriptor, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("Cannot start " + program.string() + ": " + std::strerror(spawned));
    }
    std::string terminal;
    if (readDescriptor >= 0) {
        // Until the program's end closes the terminal's other side (EIO).
        close(outDescriptor);
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(readDescriptor, buffer, sizeof buffer);
            if (got > 0) {
                terminal.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readDescriptor >= 0 ? terminal : TempDir::read(outFile);
    result.err = TempDir::read(errFile);
    return result;
}

} // namespace

ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch) {
    return spawnProgram(program, arguments, environment, scratch, -1, -1);
}

ProgramResult runProgramOnTerminal(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& scratch) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    }
    try {
        ProgramResult result = spawnProgram(program, arguments, environment, scratch, slave, master);
        close(master);
        return result;
    } catch (...) {
        close(master);
        throw;
    }
}

} // namespace tovra::test
