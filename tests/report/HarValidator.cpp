#include "tests/report/HarValidator.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <stdexcept>

namespace tovra::test {
namespace {

// 0 valid, 1 not, 2 (or 127, no python3) when the validator or the schemas are missing.
ProgramResult runValidator(const std::filesystem::path& file) {
    return runProgram("/usr/bin/python3", {TOVRA_HAR_VALIDATOR, file.string()}, {}, file.parent_path());
}

} // namespace

std::optional<std::string> harValidatorUnavailable() {
    static const std::optional<std::string> why = [] () -> std::optional<std::string> {
        const TempDir dir;
        const ProgramResult empty = runValidator(
            dir.write("empty.har", R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})"));
        if (empty.exitCode == 2 || empty.exitCode == 127) {
            return "Debian's node-har-schema and python3-jsonschema are needed (./bench.sh test installs them): " +
                   empty.err;
        }
        if (empty.exitCode != 0) {
            return "the validator refuses an empty archive: " + empty.out + empty.err;
        }
        return std::nullopt;
    }();
    return why;
}

HarVerdict validateHar(const std::filesystem::path& file) {
    const ProgramResult result = runValidator(file);
    if (result.exitCode != 0 && result.exitCode != 1) {
        throw std::runtime_error("the HAR validator did not run (exit code " + std::to_string(result.exitCode) +
                                 "): " + result.err);
    }
    return {result.exitCode == 0, result.out + result.err};
}

} // namespace tovra::test
