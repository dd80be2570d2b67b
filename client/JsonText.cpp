#include "client/JsonText.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <system_error>
#include <type_traits>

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

nlohmann::json parseJson(std::string_view body) {
    const CNumbersOnThisThread cNumbers;
    return nlohmann::json::parse(body, nullptr, false);
}

} // namespace

std::string jsonValueText(const nlohmann::json& value) {
    return jsonValueText(value, localeDecimalSeparator());
}

std::optional<std::string> readJsonFields(std::string_view body, std::string_view what,
                                          std::initializer_list<JsonField> fields) {
    // Parsed first, then read: the texts take the process locale's decimal separator.
    const nlohmann::json document = parseJson(body);
    if (document.is_discarded()) {
        return std::string(what) + " is not valid JSON";
    }
    if (!document.is_object()) {
        return std::string(what) + " is not a JSON object";
    }
    for (const JsonField& field : fields) {
        if (const auto member = document.find(field.name); member != document.end()) {
            *field.text = jsonValueText(*member);
        }
    }
    return std::nullopt;
}

std::string jsonValueText(const nlohmann::json& value, std::string_view separator) {
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_number()) {
        return generalFormat(value.get<double>(), separator);
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "true" : "false";
    }
    return "";
}

} // namespace tovra
