// tovra-run: the bench's scenario catalogue run from a console or a CI pipeline, without a window.
#include "client/CurlGlobal.h"
#include "runner/Runner.h"
#include "window/CommandLine.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

int main(int argc, char* argv[]) {
    try {
        // Before anything else can start a thread, and kept until the window and its requester are gone.
        const tovra::CurlGlobal curl;
        tovra::runner::RunnerEnvironment environment;
        environment.out = &std::cout;
        environment.err = &std::cerr;
        environment.secretKey = tovra::secretKeyFromEnvironment();
        environment.colour = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
        return tovra::runner::runTovraRun(argc, argv, environment);
    } catch (const std::exception& error) {
        std::cerr << "tovra-run: " << error.what() << std::endl;
        return tovra::runner::ExitCode::ScenarioFailed;
    }
}
