// Every widget test needs one QApplication for the whole process, created before the first widget.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // No display is needed, and none may be used: tests run in parallel on machines without a desktop.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        fApplication = std::make_unique<QApplication>(fArgc, fArgv);
    }
    void TearDown() override { fApplication.reset(); }

private:
    char fName[16] = "tovra_app_tests";
    char* fArgv[2] = {fName, nullptr};
    int fArgc = 1;
    std::unique_ptr<QApplication> fApplication;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
