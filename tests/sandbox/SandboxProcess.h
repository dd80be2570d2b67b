#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovra::test {

// The built tovra-sandbox, started with its output on two pipes. Killed on destruction if still running.
class SandboxProcess {
public:
    explicit SandboxProcess(const std::vector<std::string>& arguments);
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // Reads standard output until it holds the marker; false when the program ends or the time is up first.
    bool waitForOutput(const std::string& marker, std::chrono::seconds limit = std::chrono::seconds(60));

    void signal(int number);

    // Waits for the end and gives the exit code (128 + signal for a program killed by one).
    int wait();

    // Reads both outputs until every process holding them has closed them; false when the time is up first.
    bool outputsClosedWithin(std::chrono::seconds limit);

    const std::string& out() const { return fStdout; }
    const std::string& err() const { return fStderr; }

private:
    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    std::string fStdout;
    std::string fStderr;
    std::optional<int> fStatus;
};

} // namespace tovra::test
