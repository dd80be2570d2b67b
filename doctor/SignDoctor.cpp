#include "doctor/SignDoctor.h"

#include "client/ApiRecords.h"
#include "client/Signature.h"
#include "doctor/PastedCall.h"
#include "doctor/SignatureVariants.h"
#include "report/ReportText.h"
#include "window/CommandLine.h"
#include "window/FileVersion.h"
#include "window/SecretKey.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <system_error>

namespace tovra::doctor {
namespace {

constexpr const char* program = "tovra-sign-doctor";

const char* const footer =
    R"(The call's fields come from the options, from a pasted request-log entry or form body (--input), or
from both: an option replaces the pasted field of the same name. A Complete (action 1) needs its
merchant_prepare_id; a Prepare signs it empty when it is not given.

The merchant's secret key never goes on the command line: set TOVRA_SECRET_KEY, or name a file with
--secret-key-file (its first line is the key). No character of it is printed: the signed text shows it
as <secret key: N characters>.

With --theirs, the mistakes tried are: the secret key followed by a line feed, CR LF or a space, or
trimmed; the amount with two decimals, with a decimal comma, as an integer, as a float prints, in minor
units; the values signed form-encoded; the text hashed as UTF-8; one piece left out; two pieces
swapped; another sign_time (a time zone's quarter hours up to 14 hours either way, up to 5 minutes of
another clock, "T" between date and time); each of them also with the digest in upper-case hex.

Exit status:
  0  the digests match (or no --theirs was given)
  1  theirs differs from the bench's digest; the output names the mistake that reproduces it, or
     says that none does
  2  a wrong option or value, no secret key, or an input that holds no call)";

// A signed field's option; the value given, if any.
struct FieldOption {
    const char* option;
    const char* field;
    const char* type;
    const char* help;
    std::optional<std::string> value;
};

struct DoctorOptions {
    std::string input;
    std::array<FieldOption, 7> fields = {{
        {"--tovra-trans-id", "tovra_trans_id", "ID", "The payment system's transaction id", {}},
        {"--service-id", "service_id", "ID", "The merchant's service_id", {}},
        {"--merchant-trans-id", "merchant_trans_id", "ID", "The merchant's order id", {}},
        {"--merchant-prepare-id",
         "merchant_prepare_id",
         "ID",
         "The id the Prepare was answered with (a Complete's; empty for a Prepare)",
         {}},
        {"--amount", "amount", "AMOUNT", "The amount as the call sends it", {}},
        {"--action", "action", "ACTION", "0 for a Prepare, 1 for a Complete", {}},
        {"--sign-time", "sign_time", "TIME", "The call's sign_time, \"yyyy-mm-dd hh:mm:ss\"", {}},
    }};
    std::optional<std::string> theirs;
    std::filesystem::path secretKeyFile;
};

// The key from --secret-key-file, or from the environment without it; none after saying why on err.
std::optional<std::string> secretKeyOf(const DoctorOptions& options, const DoctorEnvironment& environment,
                                       std::ostream& err) {
    SecretKeyFile chosen = consoleSecretKey(options.secretKeyFile, environment.secretKey);
    if (!chosen.warning.empty()) {
        err << program << ": warning: " << report::printable(chosen.warning) << "\n";
    }
    if (!chosen.key) {
        err << program << ": " << report::printable(chosen.error) << "\n";
    }
    return std::move(chosen.key);
}

// The pasted text from standard input ("-") or a file, at most one byte beyond what a pasted call may hold; none
// after saying why on err.
std::optional<std::string> pastedText(const std::string& input, std::istream* in, std::ostream& err) {
    std::ifstream file;
    std::istream* source = in;
    if (input != "-") {
        std::error_code error;
        if (std::filesystem::is_directory(input, error)) {
            err << program << ": --input: " << report::printable(input) << " is a folder\n";
            return std::nullopt;
        }
        file.open(input, std::ios::binary);
        if (!file) {
            err << program << ": --input: cannot read " << report::printable(input) << ": "
                << std::generic_category().message(errno) << "\n";
            return std::nullopt;
        }
        source = &file;
    }
    std::string text;
    char buffer[16 * 1024];
    while (source != nullptr && text.size() <= maxPastedBytes && *source) {
        source->read(buffer, sizeof buffer);
        text.append(buffer, static_cast<std::size_t>(source->gcount()));
    }
    if (source == nullptr || source->bad()) {
        err << program << ": --input: cannot read " << (input == "-" ? "standard input" : report::printable(input))
            << "\n";
        return std::nullopt;
    }
    return text;
}

// The call with the secret key, and each signed value as the form carried it.
struct SignedCall {
    TTovraAPIParams call;
    WireValues wire;
};

// The call's field for a signed field's wire name.
std::string* fieldOf(TTovraAPIParams& call, std::string_view name) {
    for (auto [field, member] : std::initializer_list<std::pair<std::string_view, std::string*>>{
             {"tovra_trans_id", &call.tovra_trans_id},
             {"service_id", &call.service_id},
             {"merchant_trans_id", &call.merchant_trans_id},
             {"merchant_prepare_id", &call.merchant_prepare_id},
             {"amount", &call.amount},
             {"action", &call.action},
             {"sign_time", &call.sign_time},
         }) {
        if (field == name) {
            return member;
        }
    }
    return nullptr;
}

// The call from the options over the pasted one; none after naming on err each field that is missing.
std::optional<SignedCall> callOf(const DoctorOptions& options, const PastedCall* pasted, std::ostream& err) {
    SignedCall signedCall;
    bool complete = true;
    for (const FieldOption& option : options.fields) {
        std::string& value = *fieldOf(signedCall.call, option.field);
        const PastedField* field = pasted ? pasted->field(option.field) : nullptr;
        if (option.value) {
            value = *option.value;
            signedCall.wire[option.field] = formEncodedValue(value);
        } else if (field != nullptr) {
            value = field->value;
            signedCall.wire[option.field] = field->wire;
        } else if (std::string_view(option.field) != "merchant_prepare_id") {
            err << program << ": no " << option.field << ": give " << option.option
                << (pasted ? " (the pasted call has none)" : " or paste the call with --input") << "\n";
            complete = false;
        }
    }
    if (const PastedField* sent = pasted ? pasted->field("sign_string") : nullptr) {
        signedCall.call.sign_string = sent->value;
    }
    if (complete && signedCall.call.action == "1" && signedCall.wire.count("merchant_prepare_id") == 0) {
        err << program << ": no merchant_prepare_id: a Complete (action 1) signs the id its Prepare was answered "
            << "with; give --merchant-prepare-id\n";
        complete = false;
    }
    if (!complete) {
        return std::nullopt;
    }
    signedCall.wire.try_emplace("merchant_prepare_id", "");
    return signedCall;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string label(const char* text) {
    return padded(std::string(text) + ":", 13);
}

std::string kindOf(const std::string& action) {
    if (action == "0") {
        return "a Prepare";
    }
    if (action == "1") {
        return "a Complete";
    }
    return "a call of action " + quotedValue(action) + " (neither Prepare, 0, nor Complete, 1)";
}

// The pasted call the options name: with several (a whole log), the last of those whose tovra_trans_id and action
// are the options' where they are given. None after saying why on err.
struct ChosenCall {
    PastedCall call;
    std::size_t matching = 1;       // the calls of the text that the options name
    std::vector<PastedCall> others; // those named but not chosen, in the text's order
    bool fitsTheirs = false;        // chosen among several as the one that --theirs fits
};

std::optional<ChosenCall> chosenCall(PastedCalls read, const DoctorOptions& options, std::ostream& err) {
    std::vector<PastedCall*> matching;
    for (PastedCall& call : read.calls) {
        bool matches = true;
        for (const FieldOption& option : options.fields) {
            const std::string_view field = option.field;
            if ((field != "tovra_trans_id" && field != "action") || !option.value) {
                continue;
            }
            const PastedField* pastedField = call.field(field);
            matches = matches && pastedField != nullptr && pastedField->value == *option.value;
        }
        if (matches) {
            matching.push_back(&call);
        }
    }
    if (matching.empty()) {
        err << program << ": --input: none of the " << read.calls.size()
            << " calls pasted has the tovra_trans_id and action given\n";
        return std::nullopt;
    }
    ChosenCall chosen{std::move(*matching.back()), matching.size(), {}, false};
    matching.pop_back();
    for (PastedCall* other : matching) {
        chosen.others.push_back(std::move(*other));
    }
    return chosen;
}

std::string sourceOf(const DoctorOptions& options, const std::optional<ChosenCall>& chosen) {
    if (!chosen) {
        return "from the options";
    }
    const std::string where = options.input == "-" ? "standard input" : report::printable(options.input);
    const PastedCall& pasted = chosen->call;
    if (pasted.kind == PastedCall::Kind::FormBody) {
        return "from the form body in " + where;
    }
    return "from the request-log entry" + (pasted.stamp.empty() ? std::string() : " of " + pasted.stamp) + " in " +
           where +
           (chosen->fitsTheirs  ? " (of " + std::to_string(chosen->matching) + ", the last that theirs fits)"
            : chosen->matching > 1 ? " (the last of " + std::to_string(chosen->matching) + ")"
                                   : "") +
           ", posted to " + terminalText(pasted.address);
}

void printCall(std::ostream& out, const SignedCall& signedCall, const std::string& source, const PastedCall* pasted) {
    const TTovraAPIParams& call = signedCall.call;
    out << label("Call") << kindOf(call.action) << ", " << source << "\n";
    if (pasted && !pasted->ignored.empty()) {
        out << label("Not signed");
        for (std::size_t i = 0; i < pasted->ignored.size(); ++i) {
            out << (i > 0 ? ", " : "") << quotedValue(pasted->ignored[i]);
        }
        out << " (no fields of a payment call)\n";
    }
    out << "The signed text's pieces, in signing order:\n";
    int number = 0;
    for (const SignaturePiece& piece : signaturePieces(call)) {
        out << "  " << ++number << "  " << padded(std::string(piece.name), 21)
            << (piece.secret ? maskedSecretKey(piece.value) : quotedValue(piece.value)) << "\n";
    }
    out << label("Signed text") << terminalText(maskedSignatureText(call)) << "\n";
}

// The key wherever a text holds it whole, masked. A key shorter than this is left alone: so short a text turns up in
// digests and words by chance, and masking it there would garble them.
constexpr std::size_t kShortestMaskedKey = 4;

std::string withKeysMasked(std::string text, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        if (key.size() < kShortestMaskedKey) {
            continue;
        }
        const std::string mask = maskedSecretKey(key);
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + mask.size())) {
            text.replace(at, key.size(), mask);
        }
    }
    return text;
}

// The doctor's work, its outputs into out and err; every key it reads goes into keys.
int diagnose(int argc, const char* const* argv, const DoctorEnvironment& environment, std::ostream& out,
             std::ostream& err, std::vector<std::string>& keys) {

    CLI::App app("Shows the text the bench signs for a Prepare or Complete call and its MD5, the secret key masked; "
                 "given the merchant's own digest, names the usual mistake that reproduces it.",
                 program);
    app.set_version_flag("--version", std::string(program) + " " + programVersion(), "Print the version and exit");
    DoctorOptions options;
    const std::string callGroup = "Call";
    app.add_option("--input", options.input,
                   "Read the call from a request-log entry or a form body pasted into FILE (- for standard input)")
        ->group(callGroup)
        ->type_name("FILE");
    for (FieldOption& field : options.fields) {
        app.add_option(field.option, field.value, field.help)->group(callGroup)->type_name(field.type);
    }
    app.add_option("--theirs", options.theirs,
                   "The merchant's own digest for the same call: name the mistake that reproduces it")
        ->type_name("HEX")
        ->check(CLI::Validator(
            [](std::string& value) {
                return isHexDigest(value) ? std::string()
                                          : quotedValue(value) + " is not an MD5 digest (32 hexadecimal digits)";
            },
            ""));
    app.add_option("--secret-key-file", options.secretKeyFile,
                   "File whose first line is the merchant's secret key (instead of TOVRA_SECRET_KEY)")
        ->group("Merchant")
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    app.footer(footer);

    if (const std::optional<int> ended = parseCommandLine(app, argc, argv, out, err)) {
        return *ended;
    }

    std::optional<ChosenCall> chosen;
    if (!options.input.empty()) {
        const std::optional<std::string> text = pastedText(options.input, environment.in, err);
        if (!text) {
            return ExitCode::Usage;
        }
        PastedCalls read = readPastedCalls(*text);
        if (read.calls.empty()) {
            err << program << ": --input: " << read.error << "\n";
            return ExitCode::Usage;
        }
        chosen = chosenCall(std::move(read), options, err);
        if (!chosen) {
            return ExitCode::Usage;
        }
    }
    std::optional<SignedCall> signedCall = callOf(options, chosen ? &chosen->call : nullptr, err);
    if (!signedCall) {
        return ExitCode::Usage;
    }
    std::optional<std::string> secretKey = secretKeyOf(options, environment, err);
    if (!secretKey) {
        return ExitCode::Usage;
    }
    keys.push_back(*secretKey);
    signedCall->call.secret_key = *secretKey;
    // From a whole log, the last call is seldom the one the merchant refused: when theirs fits neither it nor a
    // mistake of it, the call it does fit is taken instead, the latest first.
    // The search of the call that is shown in the end, kept so that it is made once.
    std::optional<VariantSearch> searched;
    if (options.theirs && chosen && !chosen->others.empty()) {
        searched = searchVariants(signedCall->call, signedCall->wire, *options.theirs);
        for (std::size_t i = chosen->others.size(); !searched->same && !searched->found && i-- > 0;) {
            std::ostringstream ignored;
            std::optional<SignedCall> other = callOf(options, &chosen->others[i], ignored);
            if (!other) {
                continue;
            }
            other->call.secret_key = *secretKey;
            VariantSearch search = searchVariants(other->call, other->wire, *options.theirs);
            if (search.same || search.found) {
                chosen->call = std::move(chosen->others[i]);
                chosen->fitsTheirs = true;
                signedCall = std::move(other);
                searched = std::move(search);
                break;
            }
        }
    }
    const TTovraAPIParams& call = signedCall->call;

    const PastedCall* pasted = chosen ? &chosen->call : nullptr;
    printCall(out, *signedCall, sourceOf(options, chosen), pasted);
    const std::string ours = benchSignature(call).digest();
    out << label("MD5") << ours << "\n";
    if (pasted && pasted->field("sign_string") != nullptr) {
        out << label("Sent") << quotedValue(call.sign_string)
            << (call.sign_string == ours
                    ? " (the call's sign_string: the same)\n"
                    : " (the call's sign_string differs: it was signed with another key, or its fields were changed "
                      "since)\n");
    }
    if (!options.theirs) {
        return ExitCode::Match;
    }

    out << label("Theirs") << *options.theirs << "\n";
    const VariantSearch search =
        searched ? std::move(*searched) : searchVariants(call, signedCall->wire, *options.theirs);
    if (search.same) {
        out << label("Verdict") << "the digests match\n";
        return ExitCode::Match;
    }
    if (!search.found) {
        out << label("Verdict") << "theirs differs, and none of the " << search.tried
            << " variants tried reproduces it: another secret key? (or a mistake not tried here)\n";
        return ExitCode::Differ;
    }
    out << label("Verdict") << "theirs differs; it is reproduced by " << search.found->description << " ["
        << search.found->id << "]\n"
        << label("Their text") << terminalText(search.found->maskedText()) << "\n";
    return ExitCode::Differ;
}

} // namespace

int runSignDoctor(int argc, const char* const* argv, const DoctorEnvironment& environment) {
    // What the doctor writes is held back until it ends, so that a value that holds the key (the key given as a
    // field or as --theirs by mistake) shows it masked like the signed text's own piece.
    std::vector<std::string> keys;
    if (environment.secretKey) {
        keys.push_back(*environment.secretKey);
    }
    std::ostringstream out;
    std::ostringstream err;
    const int exitCode = diagnose(argc, argv, environment, out, err, keys);
    *environment.out << withKeysMasked(out.str(), keys) << std::flush;
    *environment.err << withKeysMasked(err.str(), keys) << std::flush;
    return exitCode;
}

} // namespace tovra::doctor
