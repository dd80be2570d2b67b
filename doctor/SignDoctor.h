#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace tovra::doctor {

// The exit codes of tovra-sign-doctor.
namespace ExitCode {
inline constexpr int Match = 0;  // the digests match, or no --theirs was given
inline constexpr int Differ = 1; // theirs differs from the bench's digest
inline constexpr int Usage = 2;  // a wrong option or value, no secret key, or an input that holds no call
} // namespace ExitCode

// What the program takes from its process besides the command line.
struct DoctorEnvironment {
    std::istream* in = nullptr;           // the pasted call with --input -
    std::ostream* out = nullptr;          // the signed text, the digests and what reproduces theirs
    std::ostream* err = nullptr;          // every error and warning
    std::optional<std::string> secretKey; // from the environment (TOVRA_SECRET_KEY)
};

// The whole of tovra-sign-doctor after the process's own set-up: reads the call from the options and the pasted
// input, signs it as the bench does, prints the signed text with the secret key masked and its MD5, and with
// --theirs searches the usual mistakes for the one that reproduces the merchant's digest. Gives the exit code.
// No character of the secret key is ever written to out or err: wherever a text would hold a key of four
// characters or more whole (a value given by mistake), it is masked as in the signed text.
int runSignDoctor(int argc, const char* const* argv, const DoctorEnvironment& environment);

} // namespace tovra::doctor
