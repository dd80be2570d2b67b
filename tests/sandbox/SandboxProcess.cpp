#include "tests/sandbox/SandboxProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tovra::test {

namespace {

// Reads what there is within the time; false at the end of the output or when nothing came in time.
bool readSome(int fd, std::string& into, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) <= 0) {
        return false;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

SandboxProcess::SandboxProcess(const std::vector<std::string>& arguments) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argv = {TOVRA_SANDBOX_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    const int spawned = posix_spawn(&fPid, TOVRA_SANDBOX_PROGRAM, &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    fOut = out[0];
    fErr = err[0];
    if (spawned != 0) {
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(spawned));
    }
}

SandboxProcess::~SandboxProcess() {
    if (!fStatus) {
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
    }
    close(fOut);
    close(fErr);
}

bool SandboxProcess::waitForOutput(const std::string& marker, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fStdout.find(marker) == std::string::npos) {
        const int left = millisecondsUntil(deadline);
        if (left <= 0 || !readSome(fOut, fStdout, left)) {
            return false;
        }
    }
    return true;
}

void SandboxProcess::signal(int number) {
    kill(fPid, number);
}

int SandboxProcess::wait() {
    while (readSome(fOut, fStdout, 60'000)) {
    }
    while (readSome(fErr, fStderr, 60'000)) {
    }
    int status = 0;
    waitpid(fPid, &status, 0);
    fStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *fStatus;
}

bool SandboxProcess::outputsClosedWithin(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const auto& [fd, text] : {std::pair{fOut, &fStdout}, std::pair{fErr, &fStderr}}) {
        for (;;) {
            const int left = millisecondsUntil(deadline);
            pollfd entry{fd, POLLIN, 0};
            if (left <= 0 || poll(&entry, 1, left) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break; // closed by every writer
            }
            text->append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}

} // namespace tovra::test
