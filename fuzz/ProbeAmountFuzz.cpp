// The tamper probe's amounts, taken from a catalogue or the command line: a plain decimal moves by any number of
// minor units and comes back, written with two decimals; anything else is refused, and nothing throws.
#include "window/Probes.h"

#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace {

using tovra::fuzz::asText;
using tovra::fuzz::broken;

// Worked out apart from the probe: digits, then at most one point followed by one or two digits.
bool plainDecimal(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    };
    return !whole.empty() && whole.size() <= 15 && digits(whole) && digits(fraction) && fraction.size() <= 2 &&
           (point == std::string_view::npos || !fraction.empty());
}

// The minor units of an amount written with two decimals.
std::int64_t units(const std::string& written) {
    std::int64_t value = 0;
    for (const char c : written) {
        if (c != '.') {
            value = value * 10 + (c - '0');
        }
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the shift, -128 to 127 minor units; the rest is the amount.
    const int by = static_cast<int>(static_cast<std::int8_t>(data[0]));
    const std::string amount(asText(data + 1, size - 1));
    std::optional<std::string> same;
    std::optional<std::string> shifted;
    try {
        same = tovra::shiftedAmount(amount, 0);
        shifted = tovra::shiftedAmount(amount, by);
    } catch (const std::exception& e) {
        broken(std::string("an exception: ") + e.what(), amount);
    }
    if (same.has_value() != plainDecimal(amount)) {
        broken(same ? "a text that is no plain decimal was taken" : "a plain decimal was refused", amount);
    }
    if (!same) {
        return 0;
    }
    if (same->size() < 4 || (*same)[same->size() - 3] != '.' || !plainDecimal(*same)) {
        broken("not written with two decimals: " + *same, amount);
    }
    if (shifted) {
        // Back by the same units gives the amount itself, written with two decimals.
        if (tovra::shiftedAmount(*shifted, -by) != same) {
            broken("moving back does not give the amount again: " + *shifted, amount);
        }
    } else if (by >= 0 && units(*same) + by < 100'000'000'000'000'000) {
        // Only the largest amounts may find no room above them (fifteen digits before the point at most).
        broken("moving a plain decimal up was refused", amount);
    }
    return 0;
}
