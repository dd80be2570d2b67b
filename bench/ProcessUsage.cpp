// Runs a program and tells what it used, for the runner's process rows: its peak resident memory and its CPU time.
// The rows cannot take them from their own wait4: a child spawned from the benchmark's process starts from that
// process's memory, and the kernel counts the benchmark's high-water mark as the child's. This small program's own
// is a few megabytes, below any program the rows start.
//
//   tovra_process_usage FD PROGRAM [ARG...]
//
// Runs PROGRAM with the arguments and this environment, waits for it, writes "PEAK_KIB USER_US SYSTEM_US" and a line
// feed to the open file descriptor FD, and ends with PROGRAM's exit code (128 and the signal when one ended it, 127
// when it could not start).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: tovra_process_usage FD PROGRAM [ARG...]\n", stderr);
        return 125;
    }
    const int out = std::atoi(argv[1]);
    const pid_t child = fork();
    if (child < 0) {
        return 127;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    const auto microseconds = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000 + t.tv_usec; };
    dprintf(out, "%ld %lld %lld\n", usage.ru_maxrss, microseconds(usage.ru_utime), microseconds(usage.ru_stime));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
