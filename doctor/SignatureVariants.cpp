#include "doctor/SignatureVariants.h"

#include "client/Signature.h"
#include "client/uJSONRequester.h"
#include "crypto/Md5.h"
#include "report/ReportText.h"
#include "window/Probes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace tovra::doctor {
namespace {

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

std::string hyphenated(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

std::vector<SignaturePiece> views(const std::vector<VariantPiece>& pieces) {
    std::vector<SignaturePiece> views;
    views.reserve(pieces.size());
    for (const VariantPiece& piece : pieces) {
        views.push_back({piece.name, piece.value, piece.secret});
    }
    return views;
}

std::vector<VariantPiece> piecesOf(const TTovraAPIParams& call) {
    std::vector<VariantPiece> pieces;
    for (const SignaturePiece& piece : signaturePieces(call)) {
        pieces.push_back({std::string(piece.name), std::string(piece.value), piece.secret});
    }
    return pieces;
}

VariantPiece* pieceNamed(std::vector<VariantPiece>& pieces, std::string_view name) {
    const auto found =
        std::find_if(pieces.begin(), pieces.end(), [name](const VariantPiece& piece) { return piece.name == name; });
    return found == pieces.end() ? nullptr : &*found;
}

bool beyondAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Gathers the variants, each text once: a variant that signs what the bench or an earlier variant signs would
// reproduce the same digest and tell nothing new.
class Variants {
public:
    explicit Variants(const TTovraAPIParams& call) : fBase(piecesOf(call)) { fSeen.insert(keyOf(fBase, false)); }

    const std::vector<VariantPiece>& base() const { return fBase; }

    void add(std::string id, std::string description, std::vector<VariantPiece> pieces, bool utf8Bytes = false) {
        if (!fSeen.insert(keyOf(pieces, utf8Bytes)).second) {
            return;
        }
        fList.push_back({std::move(id), std::move(description), std::move(pieces), utf8Bytes, false});
    }

    // The bench's pieces with one value changed.
    void addValue(std::string id, std::string description, std::string_view field, std::string value) {
        std::vector<VariantPiece> pieces = fBase;
        pieceNamed(pieces, field)->value = std::move(value);
        add(std::move(id), std::move(description), std::move(pieces));
    }

    std::vector<SignatureVariant> take() { return std::move(fList); }

private:
    // UTF-8 hashing differs from the bench's only for a text beyond ASCII.
    static std::string keyOf(const std::vector<VariantPiece>& pieces, bool utf8Bytes) {
        const std::string text = signatureText(views(pieces));
        return (utf8Bytes && beyondAscii(text) ? "u" : "b") + text;
    }

    std::vector<VariantPiece> fBase;
    std::set<std::string> fSeen;
    std::vector<SignatureVariant> fList;
};

void addSecretVariants(Variants& variants) {
    const std::vector<VariantPiece>& base = variants.base();
    const auto secret = std::find_if(base.begin(), base.end(), [](const VariantPiece& piece) { return piece.secret; });
    const auto position = secret - base.begin();
    struct Suffix {
        const char* id;
        const char* text;
        const char* description;
    };
    for (const Suffix& suffix : {
             Suffix{"secret-newline", "\n", "the secret key followed by a line feed (as read from a file)"},
             Suffix{"secret-crlf", "\r\n", "the secret key followed by CR LF (as read from a file written on Windows)"},
             Suffix{"secret-space", " ", "the secret key followed by a space"},
         }) {
        std::vector<VariantPiece> pieces = base;
        pieces.insert(pieces.begin() + position + 1, VariantPiece{"after secret_key", suffix.text, false});
        variants.add(suffix.id, suffix.description, std::move(pieces));
    }
    // The bench's key with blanks at an end that the merchant's configuration dropped.
    const std::string& key = secret->value;
    const std::size_t first = key.find_first_not_of(" \t\r\n");
    const std::size_t last = key.find_last_not_of(" \t\r\n");
    if (first != std::string::npos && (first > 0 || last + 1 < key.size())) {
        std::vector<VariantPiece> pieces = base;
        pieces[static_cast<std::size_t>(position)].value = key.substr(first, last - first + 1);
        variants.add("secret-trimmed", "the secret key without the blanks at its ends", std::move(pieces));
    }
}

void addAmountVariants(Variants& variants, const std::string& amount) {
    const std::optional<std::string> twoDecimals = shiftedAmount(amount, 0);
    if (!twoDecimals) {
        return;
    }
    const std::size_t point = twoDecimals->find('.');
    const std::string whole = twoDecimals->substr(0, point);
    const std::string cents = twoDecimals->substr(point + 1);
    const std::string sent = " for " + quotedValue(amount);
    variants.addValue("amount-decimal", "the amount with two decimals: " + quotedValue(*twoDecimals) + sent, "amount",
                      *twoDecimals);
    const std::string comma = whole + "," + cents;
    variants.addValue("amount-comma", "the amount with a decimal comma: " + quotedValue(comma) + sent, "amount", comma);
    variants.addValue("amount-integer", "the amount as an integer: " + quotedValue(whole) + sent, "amount", whole);
    // As a floating-point number prints in most languages: at least one decimal, no trailing zero beyond it.
    const std::string floating = whole + "." + (cents[1] == '0' ? cents.substr(0, 1) : cents);
    variants.addValue("amount-float", "the amount as a floating-point number prints: " + quotedValue(floating) + sent,
                      "amount", floating);
    std::string minor = whole == "0" ? cents : whole + cents;
    minor.erase(0, std::min(minor.find_first_not_of('0'), minor.size() - 1));
    variants.addValue("amount-minor-units", "the amount in minor units: " + quotedValue(minor) + sent, "amount", minor);
}

void addEncodedVariants(Variants& variants, const WireValues& wire) {
    std::vector<VariantPiece> encoded = variants.base();
    std::string example;
    for (VariantPiece& piece : encoded) {
        if (piece.secret) {
            continue;
        }
        const auto found = wire.find(piece.name);
        std::string carried = found != wire.end() ? found->second : formEncodedValue(piece.value);
        if (carried != piece.value && example.empty()) {
            example = ": " + quotedValue(carried) + " for " + quotedValue(piece.value);
        }
        piece.value = std::move(carried);
    }
    variants.add("form-encoded", "the values as the form carried them, not decoded" + example, std::move(encoded));
    variants.add("utf8-bytes",
                 "the text hashed as its UTF-8 bytes (the bench hashes each character beyond ASCII as \"?\")",
                 variants.base(), true);
}

void addOrderVariants(Variants& variants) {
    const std::vector<VariantPiece>& base = variants.base();
    for (std::size_t left = 0; left < base.size(); ++left) {
        std::vector<VariantPiece> pieces = base;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(left));
        const std::string name = base[left].secret ? "the secret key" : base[left].name;
        variants.add("no-" + hyphenated(base[left].name), name + " left out", std::move(pieces));
    }
    for (std::size_t a = 0; a < base.size(); ++a) {
        for (std::size_t b = a + 1; b < base.size(); ++b) {
            std::vector<VariantPiece> pieces = base;
            std::swap(pieces[a], pieces[b]);
            variants.add("swap-" + hyphenated(base[a].name) + "-" + hyphenated(base[b].name),
                         base[a].name + " and " + base[b].name + " swapped", std::move(pieces));
        }
    }
}

// A sign_time "yyyy-mm-dd hh:mm:ss" as seconds of its own calendar (no time zone), or none.
std::optional<std::chrono::sys_seconds> signTimeSeconds(std::string_view text) {
    constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd";
    if (text.size() != pattern.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) {
            return std::nullopt;
        }
    }
    const auto number = [text](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    using namespace std::chrono;
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                              day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

std::string signTimeText(std::chrono::sys_seconds time) {
    using namespace std::chrono;
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

void addSignTimeVariants(Variants& variants, const std::string& signTime) {
    const std::optional<std::chrono::sys_seconds> time = signTimeSeconds(signTime);
    if (!time) {
        return;
    }
    std::string iso = signTime;
    iso[10] = 'T';
    variants.addValue("sign-time-iso", "sign_time with \"T\" between the date and the time: " + quotedValue(iso),
                      "sign_time", iso);
    // Another time zone: whole quarter hours up to 14 hours either way, the nearest first.
    for (int quarters = 1; quarters <= 14 * 4; ++quarters) {
        for (const int sign : {1, -1}) {
            const int minutes = sign * quarters * 15;
            char offset[16];
            std::snprintf(offset, sizeof offset, "%c%02d:%02d", sign > 0 ? '+' : '-', quarters * 15 / 60,
                          quarters * 15 % 60);
            const std::string shifted = signTimeText(*time + std::chrono::minutes(minutes));
            const int hours = quarters * 15 / 60;
            const int rest = quarters * 15 % 60;
            const std::string length = rest == 0 ? std::to_string(hours) + (hours == 1 ? " hour " : " hours ")
                                                 : std::to_string(hours) + ":" + std::to_string(rest) + " hours ";
            variants.addValue(std::string("sign-time-") + offset,
                              "another sign_time, " + length + (sign > 0 ? "later" : "earlier") + ": " +
                                  quotedValue(shifted) + " (a clock in another time zone?)",
                              "sign_time", shifted);
        }
    }
    // Another clock, or the time the call arrived: up to five minutes either way.
    for (int seconds = 1; seconds <= 300; ++seconds) {
        for (const int sign : {1, -1}) {
            const std::string shifted = signTimeText(*time + std::chrono::seconds(sign * seconds));
            const std::string amount = std::to_string(seconds);
            variants.addValue("sign-time-" + std::string(sign > 0 ? "+" : "-") + amount + "s",
                              "another sign_time, " + amount + (seconds == 1 ? " second " : " seconds ") +
                                  (sign > 0 ? "later" : "earlier") + ": " + quotedValue(shifted) +
                                  " (the merchant's own clock, or the time the call arrived?)",
                              "sign_time", shifted);
        }
    }
}

} // namespace

std::string SignatureVariant::digest() const {
    const std::string text = signatureText(views(pieces));
    std::string digest = utf8Bytes ? md5Hex(text) : TTovraRequester::md5(text);
    return upperHex ? upperCase(std::move(digest)) : digest;
}

std::string SignatureVariant::maskedText() const {
    return maskedSignatureText(views(pieces));
}

SignatureVariant benchSignature(const TTovraAPIParams& call) {
    return {"", "the bench's signature", piecesOf(call), false, false};
}

std::vector<SignatureVariant> signatureVariants(const TTovraAPIParams& call, const WireValues& wire) {
    Variants variants(call);
    addSecretVariants(variants);
    addAmountVariants(variants, call.amount);
    addEncodedVariants(variants, wire);
    addOrderVariants(variants);
    addSignTimeVariants(variants, call.sign_time);
    return variants.take();
}

VariantSearch searchVariants(const TTovraAPIParams& call, const WireValues& wire, std::string_view theirs) {
    VariantSearch search;
    SignatureVariant bench = benchSignature(call);
    search.ours = bench.digest();
    search.tried = 1;
    if (theirs == search.ours) {
        search.same = true;
        return search;
    }
    // The digest in capitals is a mistake of its own and one on top of any other.
    const auto reproduces = [theirs](SignatureVariant& variant) {
        const std::string digest = variant.digest();
        if (digest == theirs) {
            return true;
        }
        if (upperCase(digest) != theirs) {
            return false;
        }
        variant.upperHex = true;
        const std::string capitals = "the digest in upper-case hex digits";
        variant.id = variant.id.empty() ? "upper-hex" : variant.id + "+upper-hex";
        variant.description = variant.description == "the bench's signature"
                                  ? capitals + ": " + quotedValue(upperCase(digest)) + " for " + quotedValue(digest)
                                  : variant.description + ", and " + capitals;
        return true;
    };
    if (reproduces(bench)) {
        search.found = std::move(bench);
        return search;
    }
    for (SignatureVariant& variant : signatureVariants(call, wire)) {
        ++search.tried;
        if (reproduces(variant)) {
            search.found = std::move(variant);
            return search;
        }
    }
    return search;
}

std::string terminalText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped += c;
        }
    }
    return report::printable(escaped);
}

std::string quotedValue(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : terminalText(text)) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool isHexDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace tovra::doctor
