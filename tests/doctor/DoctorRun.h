#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovra::test {

// The secret key the doctor's tests sign with: every five characters of it hold a letter that is no hex digit,
// so that no digest, id or text of the doctor's own can hold a piece of it by chance.
inline const std::string kDoctorSecret = "Kx9vQ2mZ7pLw";

// What one in-process run of the doctor left.
struct DoctorRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs tovra-sign-doctor's whole logic with these arguments (the program's name is put first), the key as from
// TOVRA_SECRET_KEY (none: unset) and `in` as standard input. Fails the calling test when anything it wrote holds
// any five characters in a row of kDoctorSecret, or another key given whole.
DoctorRun runDoctor(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& secretKey = kDoctorSecret, const std::string& in = {});

// Fails the calling test when text holds the key or any five characters of it in a row.
void expectNoPieceOfTheSecret(const std::string& text, const std::string& secret, const char* where);

} // namespace tovra::test
