#pragma once

#include <string>

namespace tovra::test {

// For as long as it lives, the process's numbers follow a locale whose decimal mark is a comma, as they do in the
// window on a Russian or German desktop. A machine with no such locale installed gets one made for the test from
// Debian's locale sources (localedef into a folder of its own, found through LOCPATH), so the test runs whatever
// locales the machine has; only a machine without those sources has none, and name() is then empty.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // The locale in force, or empty when none could be had.
    const std::string& name() const { return fName; }

private:
    std::string fPrevious;
    std::string fName;
};

} // namespace tovra::test
