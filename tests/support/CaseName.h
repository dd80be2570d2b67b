#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tovra::test {

// Names each case of a table after its name field.
struct CaseName {
    template <typename Case> std::string operator()(const testing::TestParamInfo<Case>& tested) const {
        return std::string(tested.param.name);
    }
};

// A text as a test listing can show it, on one line: printable ASCII as it is, every other byte as "\xHH".
// Test listings are read line by line, so a raw line feed or a stray byte would garble them.
inline std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

// The same in double quotes, so that an empty text or blanks show too.
inline std::string quoted(std::string_view text) {
    return "\"" + printable(text) + "\"";
}

} // namespace tovra::test
