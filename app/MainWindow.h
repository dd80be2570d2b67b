#pragma once

#include "app/QtToolkit.h"
#include "window/Unit1.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QCloseEvent;

namespace tovra {

// The program's only window: the widgets of the tester window, its toolkit and its logic. Controls carry the
// window's control names as object names (edPrepareURL, ComboBox1, ListScenario, Memo1, StatusBar1, ...).
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowSettings settings = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the window's creation hook (version text, first catalogue load). Call once, before the first show.
    void formCreate();

    // True while an action, the creation hook or the close question runs.
    bool busy() const { return fBusyDepth > 0; }

    TfrmTOVRAAPI& form() { return *fForm; }
    QtToolkit& toolkit() { return *fToolkit; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* makeAction(const char* name, const char* caption, TfrmTOVRAAPI::Action action);
    // Runs one step of the logic with the busy cursor; gives false when the step ended with an error.
    bool runBusy(const std::function<void()>& step);

    std::unique_ptr<QtToolkit> fToolkit;
    std::unique_ptr<TfrmTOVRAAPI> fForm;
    int fBusyDepth = 0;
};

} // namespace tovra
