#include "client/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovra {
namespace {

constexpr int kSignificantDigits = 15;

std::string localeDecimalSeparator() {
    const std::lconv* conventions = std::localeconv();
    if (conventions == nullptr || conventions->decimal_point == nullptr || *conventions->decimal_point == '\0') {
        return ".";
    }
    return conventions->decimal_point;
}

// General format with 15 significant digits: fixed notation while the value has at most 15 digits before the
// point and is at least 0.00001 in magnitude, scientific ("1.5E20", "1E-6") otherwise; no trailing zeros, no
// exponent sign for positive exponents.
std::string generalFormat(double value, std::string_view separator) {
    if (value == 0.0 || !std::isfinite(value)) {
        return value == 0.0 ? "0" : "";
    }
    // Scientific notation rounds to the wanted digits once, so the exponent already reflects a carry such as
    // 9.99...e14 -> 1e15. to_chars rather than printf: the C library's decimal point follows the process locale,
    // which may be several bytes long; the separator is put in below.
    char rounded[64];
    const auto [end, error] = std::to_chars(rounded, rounded + sizeof rounded, std::fabs(value),
                                            std::chars_format::scientific, kSignificantDigits - 1);
    if (error != std::errc()) {
        return "";
    }
    const std::string text(rounded, end);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    const int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string result = value < 0 ? "-" : "";
    if (exponent >= kSignificantDigits || exponent < -5) {
        result += digits.substr(0, 1);
        if (digits.size() > 1) {
            result.append(separator).append(digits.substr(1));
        }
        result.append("E").append(std::to_string(exponent));
    } else if (exponent >= 0) {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            result += digits + std::string(whole - digits.size(), '0');
        } else {
            result.append(digits.substr(0, whole)).append(separator).append(digits.substr(whole));
        }
    } else {
        result.append("0").append(separator).append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    }
    return result;
}

// An integer of at most 15 digits is its own general format: a double holds it exactly and no rounding or exponent
// comes in, so its digits are written straight away. None for any other value.
std::optional<std::string> shortIntegerText(const nlohmann::json& value) {
    constexpr std::uint64_t kLimit = 1'000'000'000'000'000; // 10^15, the first integer of 16 digits
    std::uint64_t magnitude = 0;
    bool negative = false;
    if (value.is_number_unsigned()) {
        magnitude = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto signedValue = value.get<std::int64_t>();
        negative = signedValue < 0;
        // Negated in unsigned arithmetic, so that the smallest int64 does not overflow.
        magnitude = negative ? 0 - static_cast<std::uint64_t>(signedValue) : static_cast<std::uint64_t>(signedValue);
    } else {
        return std::nullopt;
    }
    if (magnitude >= kLimit) {
        return std::nullopt;
    }
    char digits[24];
    char* out = digits;
    if (negative) {
        *out++ = '-';
    }
    out = std::to_chars(out, digits + sizeof digits, magnitude).ptr;
    return std::string(digits, out);
}

struct LocaleFree {
    void operator()(locale_t locale) const { freelocale(locale); }
};

// Numbers in JSON always have a "." for their decimal point, but the JSON library hands the process locale's
// decimal point to strtod, and one of several bytes (U+066B in Pashto, say) makes it misread the number or stop
// on an internal assertion. For as long as this lives, the calling thread reads numbers the C way.
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread() : fLocale(newlocale(LC_NUMERIC_MASK, "C", nullptr)) {
        // Should the C locale be unavailable, parsing goes on in the process locale, which is right for almost all.
        if (fLocale) {
            fPrevious = uselocale(fLocale.get());
        }
    }
    ~CNumbersOnThisThread() {
        if (fPrevious != nullptr) {
            uselocale(fPrevious);
        }
    }
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

private:
    std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree> fLocale;
    locale_t fPrevious = nullptr;
};

// An answer's fields are members of its top-level object; nothing deeper is read. A sane answer nests a few
// levels at most, and refusing more before building anything keeps a hostile body of brackets from costing more
// than a little memory and time.
constexpr std::size_t kMaxAnswerDepth = 128;

// Checks the whole body as JSON while keeping only the scalar top-level members that one of the fields names: an
// object or array there reads as the empty text (null), and a later member of the same name replaces an earlier
// one.
class AnswerFields {
public:
    using json = nlohmann::json;

    explicit AnswerFields(std::initializer_list<JsonField> fields) : fFields(fields), fValues(fields.size()) {}

    bool tooDeep() const { return fTooDeep; }
    bool isObject() const { return fIsObject; }

    // The value read for each field, in the fields' order; none for a member that was absent.
    const std::vector<std::optional<json>>& values() const { return fValues; }

    bool null() { return value(json()); }
    bool boolean(bool val) { return value(json(val)); }
    bool number_integer(json::number_integer_t val) { return value(json(val)); }
    bool number_unsigned(json::number_unsigned_t val) { return value(json(val)); }
    bool number_float(json::number_float_t val, const json::string_t&) { return value(json(val)); }
    bool string(json::string_t& val) { return value(json(std::move(val))); }
    bool binary(json::binary_t&) { return value(json()); }

    bool start_object(std::size_t) {
        if (fDepth == 0) {
            fIsObject = true;
        }
        return open();
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (fDepth == 1) {
            fKeyIsField = std::any_of(fFields.begin(), fFields.end(),
                                      [&name](const JsonField& field) { return name == field.name; });
            if (fKeyIsField) {
                fKey = name;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

private:
    bool open() {
        // A container as a top-level member's value reads as the empty text, like null.
        value(json());
        if (++fDepth > kMaxAnswerDepth) {
            fTooDeep = true;
            return false;
        }
        return true;
    }

    bool close() {
        --fDepth;
        return true;
    }

    bool value(json val) {
        if (fDepth == 1 && fKeyIsField) {
            // The value moves into the first field of its name; a second field of the same name gets a copy.
            std::optional<json>* first = nullptr;
            std::size_t index = 0;
            for (const JsonField& field : fFields) {
                if (fKey == field.name) {
                    if (first == nullptr) {
                        first = &fValues[index];
                        *first = std::move(val);
                    } else {
                        fValues[index] = *first;
                    }
                }
                ++index;
            }
            fKeyIsField = false;
        }
        return true;
    }

    std::initializer_list<JsonField> fFields;
    std::vector<std::optional<json>> fValues;
    std::string fKey;
    bool fKeyIsField = false;
    std::size_t fDepth = 0;
    bool fTooDeep = false;
    bool fIsObject = false;
};

} // namespace

std::string jsonValueText(const nlohmann::json& value) {
    // Only a fraction or a long number takes the separator, and asking the locale for it costs more than the rest.
    if (!value.is_number()) {
        return jsonValueText(value, {});
    }
    if (std::optional<std::string> digits = shortIntegerText(value)) {
        return std::move(*digits);
    }
    return jsonValueText(value, localeDecimalSeparator());
}

std::optional<std::string> readJsonFields(std::string_view body, std::string_view what,
                                          std::initializer_list<JsonField> fields) {
    AnswerFields answer(fields);
    bool valid = false;
    {
        // Parsed first, then read: the texts take the process locale's decimal separator.
        const CNumbersOnThisThread cNumbers;
        valid = nlohmann::json::sax_parse(body, &answer);
    }
    if (answer.tooDeep()) {
        return std::string(what) + " is not valid JSON: it is nested more than " + std::to_string(kMaxAnswerDepth) +
               " levels deep";
    }
    if (!valid) {
        return std::string(what) + " is not valid JSON";
    }
    if (!answer.isObject()) {
        return std::string(what) + " is not a JSON object";
    }
    std::size_t index = 0;
    for (const JsonField& field : fields) {
        if (const std::optional<nlohmann::json>& value = answer.values()[index++]) {
            *field.text = jsonValueText(*value);
        }
    }
    return std::nullopt;
}

std::string jsonValueText(const nlohmann::json& value, std::string_view separator) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        if (std::optional<std::string> digits = shortIntegerText(value)) {
            return std::move(*digits);
        }
        return generalFormat(value.get<double>(), separator);
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    return "";
}

} // namespace tovra
