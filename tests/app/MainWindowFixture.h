#pragma once

#include "app/MainWindow.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace tovra::test {

// A main window of its own for each test, with its request log and its (absent) public key in a temporary folder,
// so that no test writes where it runs.
class MainWindowFixture : public ::testing::Test {
protected:
    WindowSettings settings() const {
        WindowSettings result;
        result.requester.logDirectory = fTemp.path();
        result.publicKeyPath = fTemp.path() / "public.pem";
        return result;
    }

    TempDir fTemp;
    MainWindow fWindow{settings()};
};

} // namespace tovra::test
