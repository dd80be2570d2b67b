#include "tests/doctor/DoctorRun.h"

#include "doctor/SignDoctor.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tovra::test {

void expectNoPieceOfTheSecret(const std::string& text, const std::string& secret, const char* where) {
    const std::size_t piece = std::min<std::size_t>(5, secret.size());
    for (std::size_t at = 0; at + piece <= secret.size(); ++at) {
        EXPECT_EQ(text.find(secret.substr(at, piece)), std::string::npos)
            << where << " holds \"" << secret.substr(at, piece) << "\" of the secret key:\n"
            << text;
    }
}

DoctorRun runDoctor(const std::vector<std::string>& arguments, const std::optional<std::string>& secretKey,
                    const std::string& in) {
    std::vector<const char*> argv = {"tovra-sign-doctor"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::istringstream input(in);
    std::ostringstream out;
    std::ostringstream err;
    doctor::DoctorEnvironment environment;
    environment.in = &input;
    environment.out = &out;
    environment.err = &err;
    environment.secretKey = secretKey;
    DoctorRun run;
    run.exitCode = doctor::runSignDoctor(static_cast<int>(argv.size()), argv.data(), environment);
    run.out = out.str();
    run.err = err.str();
    expectNoPieceOfTheSecret(run.out, kDoctorSecret, "standard output");
    expectNoPieceOfTheSecret(run.err, kDoctorSecret, "standard error");
    // Another key may share words with the doctor's texts ("sandbox-secret-key"): it is looked for whole.
    if (secretKey && *secretKey != kDoctorSecret) {
        EXPECT_EQ(run.out.find(*secretKey), std::string::npos) << "standard output holds the secret key";
        EXPECT_EQ(run.err.find(*secretKey), std::string::npos) << "standard error holds the secret key";
    }
    return run;
}

} // namespace tovra::test
