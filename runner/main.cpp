// tovra-run: the bench's scenario catalogue run from a console or a CI pipeline, without a window.
#include "client/CurlGlobal.h"
#include "runner/Runner.h"
#include "window/CommandLine.h"
#include "client/NonDumpable.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

// The signal that asked the run to stop. The handler only notes it: the run stops at its next check, abandoning
// the exchange under way, and still writes its summary and report files.
std::atomic<int> stopSignal{0};

extern "C" void noteStopSignal(int signal) {
    stopSignal.store(signal);
}

void catchStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the program at once, as a user pressing Ctrl+C again expects; the report
    // files are written atomically, so they hold the old report or the new one even then.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    // Standard output closed under the run (a pipe to head) is noticed as a failed write and stops the run like a
    // signal, with its summary and report files; a write past the file size limit fails and is reported.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

int main(int argc, char* argv[]) {
    // First of all: the process is about to hold the merchant's secret key.
    tovra::makeNonDumpable();
    catchStopSignals();
    try {
        // Before anything else can start a thread, and kept until the window and its requester are gone.
        const tovra::CurlGlobal curl;
        tovra::runner::RunnerEnvironment environment;
        environment.out = &std::cout;
        environment.err = &std::cerr;
        environment.secretKey = tovra::secretKeyFromEnvironment();
        environment.outIsTerminal = isatty(STDOUT_FILENO) == 1;
        environment.noColor = variable("NO_COLOR");
        environment.term = variable("TERM");
        environment.stopSignal = [] { return stopSignal.load(); };
        return tovra::runner::runTovraRun(argc, argv, environment);
    } catch (const std::exception& error) {
        std::cerr << "tovra-run: " << error.what() << std::endl;
        return tovra::runner::ExitCode::ScenarioFailed;
    }
}
