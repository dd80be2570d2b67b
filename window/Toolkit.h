#pragma once

#include "window/Probes.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra {

// The window's settings boxes, in keyboard order.
enum class TextBox {
    PrepareURL,
    CompleteURL,
    ServiceID,
    MerchantUserId,
    SecretKey,
    MerchantTransId,
    ConfirmId,
};

// One column of the scenario list: its title and its width in pixels.
struct ListColumn {
    std::string title;
    int width;
};

// What a row of the scenario list shows of its scenario's last run, for its colour and tooltip. Its status text
// ("Выполнено", "Не пройден") stays as the window writes it; this comes beside it.
enum class RowVerdict {
    NotRun,     // not run since the catalogue was loaded: every row starts so
    Passed,     // its last run passed
    Failed,     // its last run failed a comparison or its exchange failed
    Error,      // an error ended its last run
    NotReached, // its chain broke before it: an earlier link did not pass, so it did not run
};

// One row of the scenario list: its caption and its sub-items.
struct ListRow {
    std::string caption;
    std::vector<std::string> subItems;
};

// What the tester window needs of a GUI toolkit, and nothing more. The desktop program implements it with
// widgets; the tests with a recording fake. All texts are UTF-8. Calls come from the window's one thread.
class Toolkit {
public:
    virtual ~Toolkit() = default;

    // One-line text boxes.
    virtual std::string text(TextBox box) const = 0;
    virtual void setText(TextBox box, const std::string& text) = 0;

    // The scenario chooser: a drop-down that also takes typed text.
    virtual void clearChooser() = 0;
    virtual void addChooserEntry(const std::string& entry) = 0;
    // Replaces every entry at once, as clearChooser and addChooserEntry for each would, and chooses none. A toolkit
    // that can fill its drop-down in bulk does so here: a catalogue may hold thousands of scenarios.
    virtual void setChooserEntries(const std::vector<std::string>& entries) {
        clearChooser();
        for (const std::string& entry : entries) {
            addChooserEntry(entry);
        }
    }
    // The chosen entry, or none when nothing is chosen or the typed text is none of the entries.
    virtual std::optional<int> chooserIndex() const = 0;
    virtual void setChooserIndex(int index) = 0;
    virtual void focusChooser() = 0;

    // The scenario list in report view: a caption column followed by sub-item columns.
    virtual void clearList() = 0; // removes every row and every column
    virtual void addColumn(const std::string& title, int width) = 0;
    // Appends the columns in order, as addColumn for each would, in bulk where the toolkit can.
    virtual void addColumns(const std::vector<ListColumn>& columns) {
        for (const ListColumn& column : columns) {
            addColumn(column.title, column.width);
        }
    }
    virtual void addRow(const std::string& caption, const std::vector<std::string>& subItems) = 0;
    // Appends the rows in order, as addRow for each would, in bulk where the toolkit can.
    virtual void addRows(const std::vector<ListRow>& rows) {
        for (const ListRow& row : rows) {
            addRow(row.caption, row.subItems);
        }
    }
    virtual int subItemCount(int row) const = 0;
    virtual void selectRow(int row) = 0;
    virtual void setSubItem(int row, int subItem, const std::string& text) = 0;
    // The verdict of a row's scenario and, for one not passed, the one-line reason in the window's language, for
    // the row's colour and tooltip. A toolkit that shows neither ignores it.
    virtual void setRowVerdict(int /*row*/, RowVerdict /*verdict*/, const std::string& /*reason*/) {}

    // Pixel height of a text drawn in the given font face at the window's default size.
    virtual int textHeight(const std::string& fontFace, const std::string& text) = 0;

    // The activity log view and the status bar.
    // The line is the toolkit's to show or copy during the call; it may not keep the view.
    virtual void appendLog(std::string_view line) = 0;
    virtual void setStatusText(const std::string& text) = 0;
    // A note in the status bar beside its text, in the window's language: why the last catalogue load failed. An
    // empty text takes it away. A toolkit without room for it ignores it.
    virtual void setStatusNote(const std::string& /*text*/) {}

    // Message boxes: a Yes/No question (true for Yes), an information notice, and the general error box for an
    // error that escaped an action.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;
    virtual void showInformation(const std::string& caption, const std::string& text) = 0;
    virtual void showError(const std::string& text) = 0;
    // A scenario's diagnosis in a window of its own, with a way to copy the text. A toolkit without one ignores
    // it.
    virtual void showDiagnosis(const std::string& /*caption*/, const std::string& /*text*/) {}
    // Asks where to save a file: a dialog with the caption that offers suggestedName and lists the files that
    // match filter (as "HTML pages (*.html)"). The path chosen, or none when the person cancelled. A toolkit with
    // no one to ask (the console's) gives none.
    virtual std::optional<std::string> askSavePath(const std::string& caption, const std::string& suggestedName,
                                                   const std::string& filter) = 0;

    // The probes' results once "run the probes" has run them all, for a front end that shows them beside the
    // activity log's lines. Does nothing unless the toolkit shows them.
    virtual void showProbeResults(const std::vector<ProbeResult>& results) { static_cast<void>(results); }

    // Called again and again while a network exchange waits, so that the window can repaint. It must not let
    // user input through: the window's logic is strictly sequential.
    virtual void keepAlive() = 0;
};

// For a toolkit that keeps the list's rows in a vector of its own: the row at a list position. A position outside the
// list is the window's mistake, so it throws std::out_of_range "The scenario list has no row N" rather than being
// passed over.
template <typename Rows> auto& rowAt(Rows& rows, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        throw std::out_of_range("The scenario list has no row " + std::to_string(row));
    }
    return rows[static_cast<std::size_t>(row)];
}

} // namespace tovra
