#include "sandbox/Daemon.h"

#include "sandbox/detail/AtomicFile.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace tovra::sandbox {

namespace {

constexpr char kReady = 'R';
constexpr char kFailed = 'F';
// Far above any start (a first start makes an RSA key): a child that takes longer is stuck.
constexpr std::chrono::seconds kReadyWithin{60};

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // the parent is gone: nobody is left to tell
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string howItEnded(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return "it ended";
        }
    }
    if (WIFEXITED(status)) {
        return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("it was ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    return "it ended";
}

// The parent's part: the child's word, as the exit code to end with.
int awaitWord(const std::string& program, int fd, pid_t child) {
    std::string word;
    const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        const int polled = left.count() > 0 ? ::poll(&entry, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            ::kill(child, SIGTERM);
            std::cerr << program << ": not ready within " << kReadyWithin.count() << " s; stopped it" << std::endl;
            return 1;
        }
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the child has closed its end: its word, if any, is whole
        }
        word.append(buffer, static_cast<std::size_t>(n));
        if (word.front() == kReady) {
            return 0; // it goes on in the background
        }
    }
    if (!word.empty() && word.front() == kFailed) {
        std::cerr << word.substr(1) << std::endl;
        howItEnded(child);
        return 1;
    }
    std::cerr << program << ": " << howItEnded(child) << " before it was ready" << std::endl;
    return 1;
}

} // namespace

DetachedStart::DetachedStart(std::string program, std::optional<std::filesystem::path> output)
    : fProgram(std::move(program)), fOutputPath(std::move(output)) {}

DetachedStart::~DetachedStart() {
    if (fPipe >= 0) {
        ::close(fPipe);
    }
    if (fOutput >= 0) {
        ::close(fOutput);
    }
}

std::optional<int> DetachedStart::detach() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("Cannot go into the background: pipe: ") + std::strerror(errno));
    }
    // What is buffered would otherwise be written twice, once by each process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        const int cause = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::runtime_error(std::string("Cannot go into the background: fork: ") + std::strerror(cause));
    }
    if (child > 0) {
        ::close(ends[1]);
        const int exitCode = awaitWord(fProgram, ends[0], child);
        ::close(ends[0]);
        return exitCode;
    }
    ::close(ends[0]);
    fPipe = ends[1];
    // A word to a parent that is gone must not end the child.
    ::signal(SIGPIPE, SIG_IGN);
    if (::setsid() < 0) {
        throw std::runtime_error(std::string("Cannot start a session of its own: ") + std::strerror(errno));
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) {
        throw std::runtime_error(std::string("Cannot take /dev/null as standard input: ") + std::strerror(errno));
    }
    if (fOutputPath) {
        ::close(null);
        fOutput = ::open(fOutputPath->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fOutput < 0) {
            throw std::runtime_error("Cannot write " + fOutputPath->string() + ": " + std::strerror(errno));
        }
    } else {
        fOutput = null;
    }
    return std::nullopt;
}

void DetachedStart::ready() {
    if (fPipe < 0) {
        return;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Failing, the output stays where it was: the sandbox serves all the same.
    static_cast<void>(::dup2(fOutput, STDOUT_FILENO));
    static_cast<void>(::dup2(fOutput, STDERR_FILENO));
    tell(kReady, {});
}

bool DetachedStart::failed(std::string_view message) {
    return tell(kFailed, message);
}

bool DetachedStart::tell(char word, std::string_view message) {
    if (fPipe < 0) {
        return false;
    }
    writeAll(fPipe, std::string(1, word) + std::string(message));
    ::close(fPipe);
    fPipe = -1;
    return true;
}

PidFile::PidFile(std::filesystem::path path) : fPath(std::move(path)), fPid(::getpid()) {
    detail::writeAtomically(fPath, std::to_string(fPid) + "\n", 0644, detail::Existing::Replace);
}

PidFile::~PidFile() {
    std::string text;
    {
        std::ifstream in(fPath);
        std::getline(in, text);
    }
    if (text == std::to_string(fPid)) {
        std::error_code ignored;
        std::filesystem::remove(fPath, ignored);
    }
}

} // namespace tovra::sandbox
