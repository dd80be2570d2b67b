#pragma once

#include "app/QtToolkit.h"
#include "report/RunCollector.h"
#include "window/Unit1.h"

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QCloseEvent;
class QLabel;
class QScreen;
class QShowEvent;

namespace tovra {

// Where a window goes on a screen: its frame (the client size plus the frame's margins) centred in the available
// area at the designed client size where that fits, and otherwise shrunk to the area, side by side, but never
// below the smallest usable client size; a window that still does not fit keeps its top left corner (the caption)
// on the screen. Gives the frame's geometry.
QRect fittedFrame(const QRect& available, const QSize& designed, const QSize& minimum, const QMargins& frame);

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
    // What the window ran, for "Сохранить результаты…".
    const report::RunCollector& collector() const { return *fCollector; }
    QtToolkit& toolkit() { return *fToolkit; }

    // Sizes and places the window on the screen as fittedFrame says; the constructor does so on the primary one.
    void placeOnScreen(const QScreen* screen);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The status bar with its one panel; gives the panel.
    void buildStatusBar(ToolkitWidgets& widgets);
    // An action that does nothing while the logic runs, and otherwise runs onTrigger.
    QAction* makeAction(const char* name, const char* caption, std::function<void()> onTrigger);
    QAction* makeAction(const char* name, const char* caption, TfrmTOVRAAPI::Action action);
    // "Пробы…": the probes' settings asked for, then the probes run with them; nothing runs when the user cancels.
    QAction* makeProbesAction();
    // "Сохранить результаты…": the page and the archive of what the window ran, where the person chooses.
    QAction* makeSaveResultsAction();
    // Opens the last diagnosis of the scenario in the list's row, as a double-click or Enter on it does.
    void openDiagnosis(int row);
    // Runs one step of the logic with the busy cursor; gives false when the step ended with an error.
    bool runBusy(const std::function<void()>& step);

    // Told of every run and exchange of the window's logic, so it outlives it: made before and gone after it.
    std::unique_ptr<report::RunCollector> fCollector;
    std::unique_ptr<QtToolkit> fToolkit;
    std::unique_ptr<TfrmTOVRAAPI> fForm;
    int fBusyDepth = 0;
    bool fPlacedWithRealFrame = false;
    QAbstractItemView* fList = nullptr; // the scenario list, whose rows open their diagnosis
};

} // namespace tovra
