#pragma once

#include "window/Toolkit.h"

#include <QElapsedTimer>
#include <QObject>

#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QStringListModel;
class QTableView;
class QWidget;

namespace tovra {

class LogView;
class ScenarioListModel;

// The widgets the toolkit works on. Not owned: they belong to the window, which outlives the toolkit.
struct ToolkitWidgets {
    QWidget* window = nullptr;             // owner of the notice and the error box, and the measuring surface
    std::array<QLineEdit*, 7> textBoxes{}; // indexed by TextBox
    QComboBox* chooser = nullptr;
    QStringListModel* chooserModel = nullptr; // the chooser's entries
    QTableView* list = nullptr;
    ScenarioListModel* listModel = nullptr; // the list's rows and columns
    LogView* log = nullptr;
    QLabel* statusPanel = nullptr;
    QLabel* statusNote = nullptr; // beside the panel; may be absent
};

// Swallows every user input event and every close request while it is enabled, application-wide, so that the
// window can repaint during a network exchange without letting the user start anything.
class InputBlocker : public QObject {
    Q_OBJECT
public:
    explicit InputBlocker(QObject* parent = nullptr);

    void setEnabled(bool enabled) { fEnabled = enabled; }
    bool enabled() const { return fEnabled; }

    // True for the events that the blocker swallows.
    static bool isBlocked(int eventType);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool fEnabled = false;
};

// The window's toolkit made of Qt widgets. Lives on the GUI thread, inside a QApplication.
class QtToolkit final : public Toolkit {
public:
    explicit QtToolkit(ToolkitWidgets widgets);
    ~QtToolkit() override;
    QtToolkit(const QtToolkit&) = delete;
    QtToolkit& operator=(const QtToolkit&) = delete;

    std::string text(TextBox box) const override;
    void setText(TextBox box, const std::string& text) override;

    void clearChooser() override;
    void addChooserEntry(const std::string& entry) override;
    void setChooserEntries(const std::vector<std::string>& entries) override;
    // The drop-down's own choice while the box still shows its text, otherwise the first entry whose text is
    // exactly the text in the box (typed or completed, with or without Enter), otherwise none.
    std::optional<int> chooserIndex() const override;
    void setChooserIndex(int index) override;
    void focusChooser() override;

    void clearList() override;
    void addColumn(const std::string& title, int width) override;
    void addColumns(const std::vector<ListColumn>& columns) override;
    // Sub-items beyond the list's columns are counted but have no cell to show in.
    void addRow(const std::string& caption, const std::vector<std::string>& subItems) override;
    void addRows(const std::vector<ListRow>& rows) override;
    // Throws std::out_of_range for a row that does not exist.
    int subItemCount(int row) const override;
    // Throws std::out_of_range for a row that does not exist.
    void selectRow(int row) override;
    // Throws std::out_of_range for a row or sub-item that does not exist.
    void setSubItem(int row, int subItem, const std::string& text) override;
    // Throws std::out_of_range for a row that does not exist.
    void setRowVerdict(int row, RowVerdict verdict, const std::string& reason) override;

    int textHeight(const std::string& fontFace, const std::string& text) override;

    // The line shows at the next repaint at the latest; the view takes what arrives in between as one batch.
    void appendLog(std::string_view line) override;
    // Puts every line appended so far into the view at once, as at the end of an action.
    void flushLog();
    void setStatusText(const std::string& text) override;
    void setStatusNote(const std::string& text) override;

    bool askYesNo(const std::string& caption, const std::string& text) override;
    void showInformation(const std::string& caption, const std::string& text) override;
    void showError(const std::string& text) override;
    // A dialog of its own, owned by the window, with the ordinary pointer; returns once the user closed it.
    void showDiagnosis(const std::string& caption, const std::string& text) override;
    std::optional<std::string> askSavePath(const std::string& caption, const std::string& suggestedName,
                                           const std::string& filter) override;

    // The results in a dialog of their own, owned by the window, once the probes have run; none, no dialog.
    void showProbeResults(const std::vector<ProbeResult>& results) override;
    // Runs the pending events (painting, timers, the network's own notifications) with user input swallowed.
    void keepAlive() override;

    // The caption of the general error box.
    static constexpr const char* errorCaption = "TOVRA SHOP API";

private:
    QLineEdit& box(TextBox box) const;

    ToolkitWidgets fWidgets;
    std::unique_ptr<InputBlocker> fBlocker;
    QElapsedTimer fSinceLogPainted;
};

} // namespace tovra
