// tovra-sandbox: the payment system's side (the signed catalogue and the report endpoint) and a reference
// merchant on 127.0.0.1, so that the bench can be tried on a machine without any network.

#include "client/IntegerText.h"
#include "client/NonDumpable.h"
#include "sandbox/CatalogueWriter.h"
#include "sandbox/Daemon.h"
#include "sandbox/KeyStore.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "sandbox/ScenarioFile.h"

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <stdexcept>
#include <vector>

namespace {

using namespace tovra::sandbox;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "tovra-sandbox";

struct Options {
    int cataloguePort = 8088;
    int merchantPort = 8089;
    std::optional<std::filesystem::path> stateFolder;
    std::optional<std::filesystem::path> publicKeyFile;
    std::optional<std::filesystem::path> scenarioFile;
    SandboxAccount account;
    MerchantFaults faults;
    bool detach = false;
    std::optional<std::filesystem::path> pidFile;
    std::optional<std::filesystem::path> logFile;
};

// A usage error found after CLI11 has read the command line, worded as CLI11's own name the option.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

int parsePort(std::string_view option, const std::string& text) {
    const auto port = tovra::parseInt32(text);
    if (!port || *port < 0 || *port > 65535) {
        throw UsageError(std::string(option) + " takes a port number from 0 to 65535, not '" + text + "'");
    }
    return *port;
}

// The command line as the user gave it, before its values are checked.
struct CommandLine {
    std::string cataloguePort = "8088";
    std::string merchantPort = "8089";
    std::string stateFolder;
    std::string secretKey;
    std::string publicKeyFile;
    std::string scenarioFile;
    std::string checkFile;
    std::string starterFile;
    std::vector<std::string> merchantFaults;
    std::string faultWindow = "1";
    bool detach = false;
    std::string pidFile;
    std::string logFile;
};

// The fault names separated by commas; with a width, in lines of at most that many characters.
std::string faultNameList(std::size_t width = 0) {
    std::string list;
    std::size_t lineStart = 0;
    for (const MerchantFaultName& fault : merchantFaultNames()) {
        if (!list.empty()) {
            list += ",";
            if (width != 0 && list.size() - lineStart + fault.name.size() + 1 > width) {
                list += "\n";
                lineStart = list.size();
            } else {
                list += " ";
            }
        }
        list += fault.name;
    }
    return list;
}

void defineOptions(CLI::App& app, CommandLine& line) {
    app.description("Serves the scenario catalogue and the report endpoint (the payment system's side) and a\n"
                    "reference merchant, all on 127.0.0.1, until it receives SIGINT (Ctrl+C) or SIGTERM.");
    app.footer("Exit status: 0 after a stop by SIGINT or SIGTERM, 1 when the sandbox cannot start,\n"
               "2 for a usage error.");
    app.set_version_flag("--version", std::string(kProgram) + " " + TOVRA_VERSION, "Show the version and exit");
    app.set_help_flag("-h,--help", "Show this text and exit");
    // Unknown arguments are collected and named by the program itself (see checkOptions).
    app.allow_extras();
    app.add_option("--catalogue-port", line.cataloguePort,
                   "Port of the payment system's side (default 8088, the address the bench is built with; 0 for "
                   "any free port)")
        ->type_name("N");
    app.add_option("--merchant-port", line.merchantPort,
                   "Port of the reference merchant (default 8089; 0 for any free port)")
        ->type_name("N");
    app.add_option("--state-dir", line.stateFolder,
                   "Folder that keeps the sandbox's RSA private key (default $XDG_STATE_HOME/tovra-sandbox or "
                   "~/.local/state/tovra-sandbox)")
        ->type_name("PATH");
    app.add_option("--secret-key", line.secretKey, "The merchant's secret key (default sandbox-secret-key)")
        ->type_name("KEY");
    app.add_option("--write-public-key", line.publicKeyFile,
                   "Write the matching public key there (as the bench's public.pem) once both servers are "
                   "listening")
        ->type_name("PATH");
    CLI::Option* scenarios =
        app.add_option("--scenarios", line.scenarioFile,
                       "Serve the scenarios of this file instead of the built-in ones, signed with the sandbox's "
                       "key; the file\nis read again when it has changed")
            ->type_name("FILE");
    CLI::Option* check = app.add_option("--check", line.checkFile,
                                        "Only read and check a scenario file, print its scenarios as a table "
                                        "and exit: 0 when it\nreads without a warning, 1 otherwise")
                             ->type_name("FILE");
    CLI::Option* starter =
        app.add_option("--write-scenarios", line.starterFile,
                       "Write the built-in scenarios to a new file, with comments, as a start for your own, and "
                       "exit")
            ->type_name("FILE");
    app.add_option("--merchant-fault", line.merchantFaults,
                   "Make the reference merchant wrong in one way, for demonstrations and tests; repeatable.\nNAME is "
                   "one of:\n" +
                       faultNameList(90) + "\n(the manual page says what each does)")
        ->type_name("NAME");
    app.add_option("--fault-window", line.faultWindow,
                   "How long the race fault waits between its check and its change, in milliseconds\n(default 1; "
                   "0 for no added wait)")
        ->type_name("MS");
    CLI::Option* detach =
        app.add_flag("--detach", line.detach,
                     "Go into the background once both servers listen and the public key is written: the command "
                     "then\nreturns 0, or 1 with the reason when the sandbox cannot start (needs --pid-file)");
    app.add_option("--pid-file", line.pidFile,
                   "Write the sandbox's process id there once it is ready, and remove it when it stops")
        ->type_name("FILE");
    app.add_option("--log-file", line.logFile,
                   "With --detach: append what the sandbox says once it is ready to this file (by default it goes "
                   "to\n/dev/null)")
        ->type_name("FILE")
        ->needs(detach);
    check->excludes(scenarios)->excludes(starter)->excludes(detach);
    starter->excludes(detach);
    starter->excludes(scenarios);
}

// The checked options; throws UsageError for a value or an argument that CLI11 let through.
Options checkOptions(const CLI::App& app, const CommandLine& line) {
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        throw UsageError(first.starts_with("-") ? "unknown option '" + first + "'"
                                                : "unexpected argument '" + first + "'");
    }
    Options options;
    options.cataloguePort = parsePort("--catalogue-port", line.cataloguePort);
    options.merchantPort = parsePort("--merchant-port", line.merchantPort);
    if (app.count("--state-dir") != 0) {
        options.stateFolder = std::filesystem::path(line.stateFolder);
    }
    if (app.count("--secret-key") != 0) {
        if (line.secretKey.empty()) {
            throw UsageError("--secret-key needs a key that is not empty");
        }
        options.account.secretKey = line.secretKey;
    }
    if (app.count("--write-public-key") != 0) {
        options.publicKeyFile = std::filesystem::path(line.publicKeyFile);
    }
    if (app.count("--scenarios") != 0) {
        options.scenarioFile = std::filesystem::path(line.scenarioFile);
    }
    for (const std::string& name : line.merchantFaults) {
        if (!switchMerchantFault(options.faults, name)) {
            throw UsageError("--merchant-fault: no fault is named '" + name + "'; the faults are " + faultNameList());
        }
    }
    const auto window = tovra::parseInt32(line.faultWindow);
    if (!window || *window < 0) {
        throw UsageError("--fault-window takes a whole number of milliseconds, 0 or more, not '" + line.faultWindow +
                         "'");
    }
    options.faults.raceWindow = std::chrono::milliseconds(*window);
    options.detach = line.detach;
    if (app.count("--pid-file") != 0) {
        if (line.pidFile.empty()) {
            throw UsageError("--pid-file needs a path that is not empty");
        }
        options.pidFile = std::filesystem::path(line.pidFile);
    }
    if (app.count("--log-file") != 0) {
        options.logFile = std::filesystem::path(line.logFile);
    }
    if (options.detach && !options.pidFile) {
        throw UsageError("--detach needs --pid-file FILE, through which the sandbox is stopped later");
    }
    return options;
}

int usageError(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help' for more information." << std::endl;
    return kExitUsage;
}

void printWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        std::cerr << kProgram << ": warning: " << warning << "\n";
    }
    std::cerr.flush();
}

// --check: the scenario file read as the sandbox would serve it, its scenarios as a table.
int checkScenarioFile(const std::filesystem::path& path) {
    const ScenarioFile file = readScenarioFile(path);
    std::cout << scenarioTable(file.list) << file.list.items.size() << " scenarios, " << file.warnings.size()
              << (file.warnings.size() == 1 ? " warning" : " warnings") << std::endl;
    printWarnings(file.warnings);
    return file.warnings.empty() ? EXIT_SUCCESS : kExitFailure;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// --write-scenarios: never over a file that exists, which may be the user's own scenarios.
int writeStarterFile(const std::filesystem::path& path) {
    const std::string text = writeScenarioFile(sandboxCatalogue());
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wx"));
    if (!file) {
        const int error = errno;
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(error) +
                                 (error == EEXIST ? " (choose a new name: an existing file is never replaced)" : ""));
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    std::cout << "Wrote the sandbox's " << sandboxCatalogue().items.size() << " scenarios to " << path.string()
              << ". Serve them with --scenarios " << path.string() << "." << std::endl;
    return EXIT_SUCCESS;
}

void printSettings(const Options& options, const PaymentSystem& paymentSystem, const ReferenceMerchant& merchant,
                   const std::filesystem::path& stateFolder) {
    const SandboxAccount& account = options.account;
    std::cout << "tovra-sandbox is running. Type these settings into the bench:\n"
              << "  Prepare URL         " << merchant.prepareUrl() << "\n"
              << "  Complete URL        " << merchant.completeUrl() << "\n"
              << "  service_id          " << account.serviceId << "\n"
              << "  merchant_user_id    " << account.merchantUserId << "\n"
              << "  secret_key          " << account.secretKey << "\n"
              << "  merchant_trans_id   " << account.orderIdBase << "\n"
              << "Catalogue:     " << paymentSystem.catalogueUrl() << "\n"
              << "Reports:       " << paymentSystem.reportUrl() << "\n"
              << "State folder:  " << stateFolder.string() << "\n";
    if (options.publicKeyFile) {
        std::cout << "Public key:    " << options.publicKeyFile->string() << "\n";
    }
    if (options.scenarioFile) {
        std::cout << "Scenarios:     " << options.scenarioFile->string() << " (read again when it changes)\n";
    }
    if (const auto faults = activeMerchantFaults(options.faults); !faults.empty()) {
        std::cout << "Merchant faults:";
        for (const std::string_view fault : faults) {
            std::cout << " " << fault;
            if (fault == "race") {
                std::cout << " (window " << options.faults.raceWindow.count() << " ms)";
            }
        }
        std::cout << " - the merchant is wrong on purpose\n";
    }
    if (options.pidFile) {
        std::cout << "Pid file:      " << options.pidFile->string() << "\n";
    }
    if (options.detach) {
        std::cout << "Stop with: kill " << ::getpid() << "\n" << std::flush;
    } else {
        std::cout << "Stop with Ctrl+C." << std::endl;
    }
}

// Serves until SIGINT or SIGTERM. detached, when given, is told once the sandbox is ready.
int serve(const Options& options, DetachedStart* detached) {
    // A shell starts background jobs with SIGINT ignored, and an ignored signal never reaches sigwait; the
    // defaults come back first. The servers' threads inherit the mask, so the signals reach only the sigwait.
    if (std::signal(SIGINT, SIG_DFL) == SIG_ERR || std::signal(SIGTERM, SIG_DFL) == SIG_ERR) {
        throw std::runtime_error("Cannot restore the default handling of SIGINT and SIGTERM");
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) {
        throw std::runtime_error("Cannot block SIGINT and SIGTERM");
    }

    // Read before anything starts (the key included), so that a file the bench would refuse ends the sandbox at once.
    std::unique_ptr<ScenarioFileSource> scenarios;
    if (options.scenarioFile) {
        scenarios = std::make_unique<ScenarioFileSource>(*options.scenarioFile, std::cerr);
        printWarnings(scenarios->firstWarnings());
    }

    const std::filesystem::path stateFolder = options.stateFolder ? *options.stateFolder : defaultStateFolder();
    const SandboxKey key = loadOrCreateKey(stateFolder);

    PaymentSystemSettings paymentSettings;
    paymentSettings.port = options.cataloguePort;
    paymentSettings.privateKeyFile = key.privateKeyFile;
    paymentSettings.catalogue = sandboxCatalogue();
    if (scenarios) {
        paymentSettings.catalogueSource = [source = scenarios.get()] { return source->current(); };
    }
    PaymentSystem paymentSystem(std::move(paymentSettings));

    ReferenceMerchantSettings merchantSettings = sandboxMerchantSettings(options.account);
    merchantSettings.port = options.merchantPort;
    merchantSettings.faults = options.faults;
    // What a merchant's developer finds in the merchant's log: the digest it expected, never the secret.
    merchantSettings.onSignatureRefused = [](const SignatureRefusal& refusal) {
        std::cerr << kProgram << ": " + signatureRefusalLine(refusal) + "\n" << std::flush;
    };
    ReferenceMerchant merchant(std::move(merchantSettings));

    try {
        paymentSystem.start();
    } catch (const std::runtime_error& error) {
        std::string message =
            std::string("The payment system's side (catalogue and reports) cannot start: ") + error.what();
        // Mostly a sandbox still running. Moving the catalogue means rebuilding the bench: say so before the user
        // tries.
        if (options.cataloguePort != 0) {
            message += ". Stop the program that holds port " + std::to_string(options.cataloguePort) +
                       " (perhaps another tovra-sandbox) or choose another with --catalogue-port; the bench then "
                       "needs a build with a matching TOVRA_CATALOGUE_HOST";
        }
        throw std::runtime_error(message);
    }
    try {
        merchant.start();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string(error.what()) + "; --merchant-port chooses another port");
    }
    std::optional<PidFile> pidFile;
    if (options.pidFile) {
        pidFile.emplace(*options.pidFile);
    }
    // Written last: whoever waits for the file may take both servers as ready.
    if (options.publicKeyFile) {
        writePublicKey(key.publicPem, *options.publicKeyFile);
    }
    printSettings(options, paymentSystem, merchant, stateFolder);
    if (detached) {
        detached->ready();
    }

    int received = 0;
    if (sigwait(&stopSignals, &received) != 0) {
        throw std::runtime_error("Cannot wait for SIGINT or SIGTERM");
    }
    merchant.stop();
    paymentSystem.stop();
    std::cout << "tovra-sandbox stopped." << std::endl;
    return EXIT_SUCCESS;
}

int run(const Options& options) {
    std::optional<DetachedStart> detached;
    try {
        if (options.detach) {
            // Before any thread starts: only this one goes on in the child.
            detached.emplace(kProgram, options.logFile);
            if (const auto parentExit = detached->detach()) {
                return *parentExit;
            }
        }
        return serve(options, detached ? &*detached : nullptr);
    } catch (const std::exception& error) {
        // A detached start's failure is said by the command that started it; once the sandbox was ready, by
        // itself as always.
        if (detached && detached->failed(std::string(kProgram) + ": " + error.what())) {
            return kExitFailure;
        }
        throw;
    }
}

} // namespace

int main(int argc, char** argv) {
    // First of all: the sandbox holds the merchant's secret key and the payment system's private key.
    tovra::makeNonDumpable();
    CLI::App app("", kProgram);
    CommandLine line;
    defineOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& request) {
        return app.exit(request);
    } catch (const CLI::CallForVersion& request) {
        return app.exit(request);
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    try {
        if (app.count("--check") != 0) {
            return checkScenarioFile(line.checkFile);
        }
        if (app.count("--write-scenarios") != 0) {
            return writeStarterFile(line.starterFile);
        }
        return run(checkOptions(app, line));
    } catch (const UsageError& error) {
        return usageError(error.what());
    } catch (const std::exception& error) {
        std::cerr << "tovra-sandbox: " << error.what() << std::endl;
        return kExitFailure;
    }
}
