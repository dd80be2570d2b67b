#include "window/CommandLine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ostream>

#include <CLI/CLI.hpp>

#include "client/RequestLog.h"
#include "window/FileVersion.h"

namespace tovra {

std::string secondsProblem(const std::string& value, const std::string& what) {
    char* end = nullptr;
    const double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(seconds) || seconds < 0.001 ||
        seconds > 86400.0) {
        return what + " is a number of seconds above 0 (from 0.001 to 86400), not \"" + value + "\"";
    }
    return {};
}

void addSharedOptions(CLI::App& app, CommandLineSettings& settings) {
    app.set_version_flag("--version", app.get_name() + " " + programVersion(), "Print the version and exit");
    const std::string merchant = "Merchant";
    app.add_option("--prepare-url", settings.prepareUrl, "The merchant's Prepare URL")
        ->group(merchant)
        ->type_name("URL");
    app.add_option("--complete-url", settings.completeUrl, "The merchant's Complete URL")
        ->group(merchant)
        ->type_name("URL");
    app.add_option("--service-id", settings.serviceId, "The merchant's service_id")->group(merchant)->type_name("ID");
    app.add_option("--merchant-user-id", settings.merchantUserId, "The merchant user id named in the report")
        ->group(merchant)
        ->type_name("ID");
    app.add_option("--merchant-trans-id", settings.merchantTransId,
                   "The base of the merchant's order ids (each scenario adds its suffix)")
        ->group(merchant)
        ->type_name("BASE");
    const std::string payments = "Payment system";
    app.add_option("--catalogue-url", settings.catalogueUrl,
                   "Where the scenario catalogue is downloaded from (default " + catalogueAddress() + ")")
        ->group(payments)
        ->check(CLI::Validator(
            [](std::string& value) { return value.empty() ? std::string("the address is empty") : std::string(); }, ""))
        ->type_name("URL");
    app.add_option("--public-key", settings.publicKey,
                   "The payment system's RSA public key (default public.pem beside the program)")
        ->group(payments)
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    app.add_option("--cacert", settings.caBundle,
                   "PEM file of the certificate authorities trusted for https (default the system's)")
        ->group(payments)
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    app.add_option("--request-log-dir", settings.requestLogDir,
                   "Folder for the daily request log yyyymmdd.log (default the working folder)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& value) {
                // The log is the record of what was sent: a folder it cannot go to is refused before anything is.
                return requestLogFolderProblem(value).value_or(std::string());
            },
            ""));
    app.add_option("--timeout", settings.timeoutSeconds,
                   "Time limit of each exchange (a payment call, the catalogue download, the report) in seconds "
                   "(default 60)")
        ->type_name("SECONDS")
        ->check(CLI::Validator([](const std::string& value) { return secondsProblem(value, "the time limit"); }, ""));
}

std::optional<int> parseCommandLine(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& version) {
        out << version.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& error) {
        err << app.get_name() << ": " << error.what() << "\n"
            << "Try '" << app.get_name() << " --help' for more information.\n";
        return 2;
    }
}

void applyCommandLine(const CommandLineSettings& settings, WindowSettings& window) {
    if (!settings.catalogueUrl.empty()) {
        window.requester.catalogueUrl = settings.catalogueUrl;
    }
    if (!settings.publicKey.empty()) {
        window.publicKeyPath = settings.publicKey;
    }
    if (!settings.caBundle.empty()) {
        window.requester.caBundle = settings.caBundle.string();
    }
    if (!settings.requestLogDir.empty()) {
        window.requester.logDirectory = settings.requestLogDir;
    }
    if (settings.timeoutSeconds) {
        const std::chrono::milliseconds limit(static_cast<long long>(*settings.timeoutSeconds * 1000.0 + 0.5));
        window.requester.exchangeTimeout = limit;
        // A connection is never given longer than the whole exchange.
        window.requester.connectTimeout = std::min(window.requester.connectTimeout, limit);
    }
}

void fillBoxes(const CommandLineSettings& settings, const std::optional<std::string>& secretKey, Toolkit& toolkit) {
    const auto fill = [&toolkit](TextBox box, const std::optional<std::string>& value) {
        if (value) {
            toolkit.setText(box, *value);
        }
    };
    fill(TextBox::PrepareURL, settings.prepareUrl);
    fill(TextBox::CompleteURL, settings.completeUrl);
    fill(TextBox::ServiceID, settings.serviceId);
    fill(TextBox::MerchantUserId, settings.merchantUserId);
    fill(TextBox::MerchantTransId, settings.merchantTransId);
    fill(TextBox::SecretKey, secretKey);
}

SecretKeyFile consoleSecretKey(const std::filesystem::path& keyFile, std::optional<std::string> fromEnvironment) {
    if (keyFile.empty()) {
        SecretKeyFile chosen;
        chosen.key = std::move(fromEnvironment);
        if (!chosen.key) {
            chosen.error = std::string("no secret key: set ") + secretKeyVariable + " or give --secret-key-file PATH";
        }
        return chosen;
    }
    SecretKeyFile file = readSecretKeyFile(keyFile);
    if (!file.warning.empty()) {
        file.warning = "--secret-key-file: " + file.warning;
    }
    if (!file.key) {
        file.error = "--secret-key-file: " + file.error;
    }
    return file;
}

std::optional<std::string> secretKeyFromEnvironment() {
    const char* value = std::getenv(secretKeyVariable);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace tovra
