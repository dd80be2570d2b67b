#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// A form (application/x-www-form-urlencoded) read as a merchant's server reads it. The sandbox's servers read
// their requests with it, and the signature doctor a pasted form body, so that both decode alike.

// One name=value pair of a form body or query.
struct FormPair {
    std::string name;     // decoded
    std::string value;    // decoded
    std::string rawValue; // as the form carried it
};

// Every pair of the text in order, repeats included: httplib's own reader drops a pair that repeats an earlier one
// byte for byte (so that a field given twice could pass for one) and keeps the last part of "a=b=c". Pairs are
// split at "&" and at their first "="; "+" decodes to a space and "%HH" to the byte HH, and a "%" without two hex
// digits stays as it is. Empty pieces and pairs with an empty name are no pairs.
std::vector<FormPair> readForm(std::string_view text);

// One name or value of a form decoded: "+" is a space and "%HH" the byte HH; a "%" without two hex digits stays
// as it is.
std::string formDecoded(std::string_view text);

// The query of a request target ("/path?query"): what follows the first "?", or nothing.
std::string_view queryOf(std::string_view target);

} // namespace tovra
