#pragma once

#include "window/SecretKey.h"
#include "window/Toolkit.h"
#include "window/WindowSettings.h"

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tovra {

// The settings that the bench's window and the console runner both take from their command line. A box option
// that is not given leaves its box as it is.
struct CommandLineSettings {
    std::optional<std::string> prepareUrl;
    std::optional<std::string> completeUrl;
    std::optional<std::string> serviceId;
    std::optional<std::string> merchantUserId;
    std::optional<std::string> merchantTransId;
    std::string catalogueUrl;             // empty for the address built in
    std::filesystem::path publicKey;      // empty for "public.pem" beside the program
    std::filesystem::path caBundle;       // empty for the system's trusted roots
    std::filesystem::path requestLogDir;  // empty for the working folder
    std::optional<double> timeoutSeconds; // the time limit of each exchange; none for the requester's default
};

// The environment variable that hands the merchant's secret key over, so that it never shows in a process list.
inline constexpr const char* secretKeyVariable = "TOVRA_SECRET_KEY";

// Empty when value is a number of seconds above 0 (at least a millisecond, at most a day); else what is wrong,
// with what names the value ("the time limit") at its start.
std::string secondsProblem(const std::string& value, const std::string& what);

// Adds the shared options to app, parsed into settings (which must outlive the parse), and the --version flag
// printing "<program> <version>". Files and folders named must exist; the request log's folder must take a new
// file.
void addSharedOptions(CLI::App& app, CommandLineSettings& settings);

// Parses the command line. Gives the exit code when the program is to end now: 0 after --help or --version
// (printed to out), 2 after a wrong option or value (its message, naming it, to err).
std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err);

// The settings in the window's own: catalogue address, public key, CA bundle, request log folder and time limit.
void applyCommandLine(const CommandLineSettings& settings, WindowSettings& window);

// The boxes given on the command line, and the secret key box when a key is given.
void fillBoxes(const CommandLineSettings& settings, const std::optional<std::string>& secretKey, Toolkit& toolkit);

// The secret key from the environment, or none when the variable is unset or empty.
std::optional<std::string> secretKeyFromEnvironment();

// The secret key as the console programs take it: from the key file when one is named (--secret-key-file, read
// with readSecretKeyFile), otherwise the environment's. `key` holds it, or `error` says why there is none; a key
// file's `warning` is to be shown either way. Both texts name the option or the variable, and may hold the file's
// name as it was given.
SecretKeyFile consoleSecretKey(const std::filesystem::path& keyFile, std::optional<std::string> fromEnvironment);

} // namespace tovra
