#pragma once

#include "window/Diagnosis.h"

#include <string>
#include <string_view>

namespace tovra {

// The languages a diagnosis is written in: English for the console runner and its reports, Russian for the
// window.
enum class Language { English, Russian };

// Why the run came to its verdict, on one line: "passed"; for a mismatch a wrong error code alone ("error:
// expected 0, got -103 \"Signature check failed\""), else each comparison that failed; for a failed exchange its
// failure ("no answer: connection refused (127.0.0.1:8089)"); for an error its text. Values from outside are quoted and
// escaped, so the line is one line whatever the merchant sent.
std::string diagnosisReason(const Diagnosis& diagnosis, Language language = Language::English);

// The whole diagnosis as lines of text, each ending in a line feed: the verdict and reason, the signature hint,
// the comparisons, the exchange, the request's fields, the signed text laid open (the key masked) and a curl
// command that repeats the call. Holds no character of the secret key.
std::string diagnosisText(const Diagnosis& diagnosis, Language language = Language::English);

// The diagnosis in a few lines, each begun with indent and ended in a line feed, for a console after a scenario's
// log: the reason, the signature hint, the exchange on one line, the signed text (the key masked) and a curl
// command that repeats the call. Holds no character of the secret key.
std::string diagnosisSummary(const Diagnosis& diagnosis, std::string_view indent = "  ",
                             Language language = Language::English);

// The line that tells a merchant whose signature was refused where to look, in the language asked for.
std::string signatureRefusedHint(Language language);

} // namespace tovra
