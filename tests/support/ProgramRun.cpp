#include "tests/support/ProgramRun.h"

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovra::test {

namespace {

// Starts the program with standard output on the given descriptor (or in a file of scratch when it is -1), which
// the child takes over and this process closes.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch,
            int outDescriptor) {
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
    // The program starts with the signals' usual dispositions, whatever this process set for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (outDescriptor >= 0) {
        close(outDescriptor);
    }
    if (spawned != 0) {
        throw std::runtime_error("Cannot start " + program.string() + ": " + std::strerror(spawned));
    }
    return pid;
}

// Reads the descriptor until its other side is closed (EOF, or EIO for a terminal).
std::string readToEnd(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

ProgramResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment, const std::filesystem::path& scratch) {
    const pid_t pid = spawn(program, arguments, environment, scratch, -1);
    ProgramResult result;
    result.exitCode = waitFor(pid);
    result.out = TempDir::read(scratch / "program.out");
    result.err = TempDir::read(scratch / "program.err");
    return result;
}

ProgramResult runProgramOnTerminal(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::map<std::string, std::string>& environment,
                                   const std::filesystem::path& scratch) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty failed: ") + std::strerror(errno));
    }
    ProgramResult result;
    try {
        const pid_t pid = spawn(program, arguments, environment, scratch, slave);
        // Until the program's end closes the terminal's other side.
        result.out = readToEnd(master);
        result.exitCode = waitFor(pid);
    } catch (...) {
        close(master);
        throw;
    }
    close(master);
    result.err = TempDir::read(scratch / "program.err");
    return result;
}

StartedProgram::StartedProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::filesystem::path& scratch, bool outputToPipe)
    : fScratch(scratch) {
    int ends[2] = {-1, -1};
    if (outputToPipe && pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
    }
    fOutput = ends[0];
    try {
        fPid = spawn(program, arguments, environment, scratch, ends[1]);
    } catch (...) {
        closeOutput();
        throw;
    }
}

StartedProgram::~StartedProgram() {
    closeOutput();
    if (!fWaited && fPid > 0) {
        kill(fPid, SIGKILL);
        waitFor(fPid);
    }
}

void StartedProgram::signal(int signal) const {
    kill(fPid, signal);
}

std::string StartedProgram::readLine() {
    std::string line;
    char c = 0;
    while (fOutput >= 0 && read(fOutput, &c, 1) == 1) {
        line += c;
        if (c == '\n') {
            break;
        }
    }
    return line;
}

void StartedProgram::closeOutput() {
    if (fOutput >= 0) {
        close(fOutput);
        fOutput = -1;
    }
}

ProgramResult StartedProgram::wait() {
    ProgramResult result;
    // A pipe is read to its end before the program is waited for, so that a full pipe cannot hold the program up.
    const bool piped = fOutput >= 0;
    if (piped) {
        result.out = readToEnd(fOutput);
        closeOutput();
    }
    result.exitCode = waitFor(fPid);
    fWaited = true;
    if (!piped) {
        result.out = TempDir::read(fScratch / "program.out");
    }
    result.err = TempDir::read(fScratch / "program.err");
    return result;
}

} // namespace tovra::test
