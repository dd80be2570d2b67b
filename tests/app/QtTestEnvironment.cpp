// Every widget test needs one QApplication for the whole process, created before the first widget.
#include "tests/app/QtTestEnvironment.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace tovra::test {

namespace {

// The screens the offscreen platform pretends to have, the same on every machine: a common desktop as the primary
// one and beside it a small netbook screen for the tests of fitting the window. A fixed resolution keeps the size
// of the fonts in pixels from depending on the machine's display.
constexpr const char* screens = R"({
    "windowFrameMargins": true,
    "screens": [
        {"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,
         "dpr": 1},
        {"name": "small", "x": 1920, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96,
         "dpr": 1}
    ]
})";

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // No display is needed, and none may be used: tests run in parallel on machines without a desktop.
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform == "offscreen") {
            const auto config = fTemp.write("screens.json", screens);
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(config.string()));
            // A desktop's scaling of its own screens would shrink these ones, in logical pixels, to a size that is
            // different on every machine.
            for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                        "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI",
                                        "QT_SCALE_FACTOR_ROUNDING_POLICY"}) {
                qunsetenv(scaling);
            }
        }
        fApplication = std::make_unique<QApplication>(fArgc, fArgv);
    }
    void TearDown() override { fApplication.reset(); }

private:
    TempDir fTemp;
    char fName[16] = "tovra_app_tests";
    char* fArgv[2] = {fName, nullptr};
    int fArgc = 1;
    std::unique_ptr<QApplication> fApplication;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace

QScreen* smallScreen() {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String("small")) {
            return screen;
        }
    }
    return nullptr;
}

} // namespace tovra::test
