#include "tests/support/CommaLocale.h"

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tovra::test {
namespace {

constexpr const char* kInstalled[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU", "de_DE"};

bool commaNumbers(const char* name) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) {
        return false;
    }
    const std::lconv* conventions = std::localeconv();
    return conventions != nullptr && conventions->decimal_point != nullptr &&
           std::strcmp(conventions->decimal_point, ",") == 0;
}

// Makes ru_RU.UTF-8 once for the whole test program, in a folder that lives as long as it does.
bool madeForTheTests() {
    static const bool made = [] {
        static const auto folder = std::make_unique<TempDir>();
        const ProgramResult result =
            runProgram("/usr/bin/localedef", {"-i", "ru_RU", "-f", "UTF-8", (folder->path() / "ru_RU.UTF-8").string()},
                       {}, folder->path());
        // localedef ends with 1 for warnings about the sources while it still writes the locale.
        if (result.exitCode != 0 && result.exitCode != 1) {
            return false;
        }
        ::setenv("LOCPATH", folder->path().c_str(), 1);
        return true;
    }();
    return made;
}

} // namespace

CommaLocale::CommaLocale() : fPrevious(std::setlocale(LC_NUMERIC, nullptr)) {
    for (const char* name : kInstalled) {
        if (commaNumbers(name)) {
            fName = name;
            return;
        }
    }
    if (madeForTheTests() && commaNumbers("ru_RU.UTF-8")) {
        fName = "ru_RU.UTF-8";
        return;
    }
    std::setlocale(LC_NUMERIC, fPrevious.c_str());
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_NUMERIC, fPrevious.c_str());
}

} // namespace tovra::test
