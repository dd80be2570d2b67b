#pragma once

#include "window/Unit1.h"

#include "tests/support/FakeToolkit.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tovra::test {

// 2018.04.20 14:03:07 in the tests' time zone (UTC).
inline std::chrono::system_clock::time_point fixedNow() {
    using namespace std::chrono;
    return sys_days{year{2018} / April / 20} + hours{14} + minutes{3} + seconds{7};
}

inline const std::string fixedStamp = "2018.04.20 14:03:07";
inline const std::string fixedSignTime = "2018-04-20 14:03:07";

// A window on a fake toolkit with a fixed clock, a request log in a temporary folder and a program file of its
// own (without version information) in that folder, so that "public.pem" is looked up beside it.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() { emptyHost.start(); }

    WindowSettings settings() const {
        WindowSettings result;
        result.programPath = programFile;
        result.clock = [] { return fixedNow(); };
        result.requester.clock = result.clock;
        result.requester.logDirectory = dir.path();
        result.requester.catalogueUrl = catalogueUrl;
        result.requester.connectTimeout = std::chrono::seconds(5);
        result.requester.exchangeTimeout = std::chrono::seconds(20);
        return result;
    }

    TfrmTOVRAAPI& create() { return create(settings()); }
    TfrmTOVRAAPI& create(WindowSettings windowSettings) {
        window = std::make_unique<TfrmTOVRAAPI>(toolkit, std::move(windowSettings));
        window->FormCreate();
        return *window;
    }

    TempDir dir;
    std::filesystem::path programFile = dir.write("tovra_bench", "a program without version information");
    // A host without any page: every request there gets a 404. The catalogue is fetched from it unless a test
    // points catalogueUrl at a payment system.
    LoopbackServer emptyHost;
    std::string catalogueUrl = emptyHost.url("/xml/tovra_api_scenario2.xml");
    FakeToolkit toolkit;
    std::unique_ptr<TfrmTOVRAAPI> window;
};

// The column titles and widths for a text height of 13.
inline std::vector<FakeToolkit::Column> expectedColumns() {
    return {{"ID", 26},
            {"Статус теста", 106},
            {"Описание сценария", 121},
            {"Действие (Action)", 121},
            {"Отправляемый код ошибки", 199},
            {"Ожидаемый код ошибки", 160},
            {"Перейти на сценарий", 147},
            {"ID платежа в системе TOVRA", 138},
            {"Сумма", 65}};
}

} // namespace tovra::test
