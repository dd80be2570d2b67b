// tovra-sign-doctor: the text the bench signs for one payment call, and the mistake that reproduces a merchant's
// own digest of it.
#include "client/NonDumpable.h"
#include "doctor/SignDoctor.h"
#include "window/CommandLine.h"

#include <exception>
#include <iostream>

int main(int argc, char* argv[]) {
    // First of all: the process is about to hold the merchant's secret key.
    tovra::makeNonDumpable();
    try {
        tovra::doctor::DoctorEnvironment environment;
        environment.in = &std::cin;
        environment.out = &std::cout;
        environment.err = &std::cerr;
        environment.secretKey = tovra::secretKeyFromEnvironment();
        return tovra::doctor::runSignDoctor(argc, argv, environment);
    } catch (const std::exception& error) {
        std::cerr << "tovra-sign-doctor: " << error.what() << std::endl;
        return tovra::doctor::ExitCode::Usage;
    }
}
