#include "app/QtToolkit.h"
#include "app/DiagnosisDialog.h"
#include "app/LogView.h"
#include "app/ProbeResultsDialog.h"
#include "app/ScenarioListModel.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringListModel>
#include <QTableView>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tovra {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

// A message box needs the ordinary pointer even while an action shows the busy cursor.
class NormalCursor {
public:
    NormalCursor() : fActive(QGuiApplication::overrideCursor() != nullptr) {
        if (fActive) {
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~NormalCursor() {
        if (fActive) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    bool fActive;
};

// Runs a message box with the ordinary pointer. Its text is shown as it stands: an error text quoting a catalogue
// or a server must not be taken for markup and rendered.
int execPlain(QMessageBox& box) {
    const NormalCursor cursor;
    box.setTextFormat(Qt::PlainText);
    return box.exec();
}

// Keeps a question open until one of its buttons answers it. Qt would take Escape or the box's close button for No,
// and No to sending the report closes the window, losing every result of the session: nothing is kept between runs.
class AnswerRequired final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close ||
            (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Lets the event loop run with user input swallowed, and restores the blocker's earlier state on the way out so
// that nested calls stay blocked.
void processEventsBlocked(InputBlocker& blocker) {
    const bool wasEnabled = blocker.enabled();
    blocker.setEnabled(true);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    blocker.setEnabled(wasEnabled);
}

// How often appending log lines lets the view repaint: often enough to watch, rarely enough that a burst of
// thousands of lines is not slowed down by painting each one. Together with the view's largest batch it bounds how
// long the window goes without painting during a burst.
constexpr qint64 logPaintIntervalMs = 15;

} // namespace

InputBlocker::InputBlocker(QObject* parent) : QObject(parent) {}

bool InputBlocker::isBlocked(int eventType) {
    switch (static_cast<QEvent::Type>(eventType)) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
    if (fEnabled && isBlocked(event->type())) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QtToolkit::QtToolkit(ToolkitWidgets widgets) : fWidgets(widgets), fBlocker(std::make_unique<InputBlocker>()) {
    QCoreApplication::instance()->installEventFilter(fBlocker.get());
}

QtToolkit::~QtToolkit() {
    if (auto* application = QCoreApplication::instance()) {
        application->removeEventFilter(fBlocker.get());
    }
}

QLineEdit& QtToolkit::box(TextBox which) const {
    const auto index = static_cast<std::size_t>(which);
    if (index >= fWidgets.textBoxes.size() || fWidgets.textBoxes[index] == nullptr) {
        throw std::out_of_range("No text box " + std::to_string(index));
    }
    return *fWidgets.textBoxes[index];
}

std::string QtToolkit::text(TextBox which) const {
    return box(which).text().toStdString();
}

void QtToolkit::setText(TextBox which, const std::string& text) {
    box(which).setText(qt(text));
}

void QtToolkit::clearChooser() {
    fWidgets.chooser->clear();
}

void QtToolkit::addChooserEntry(const std::string& entry) {
    // Qt chooses the first entry of an empty drop-down by itself; adding must not change the choice.
    const bool wasEmpty = fWidgets.chooser->count() == 0;
    const QString typed = fWidgets.chooser->currentText();
    fWidgets.chooser->addItem(qt(entry));
    if (wasEmpty) {
        fWidgets.chooser->setCurrentIndex(-1);
        fWidgets.chooser->setEditText(typed);
    }
}

void QtToolkit::setChooserEntries(const std::vector<std::string>& entries) {
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(entries.size()));
    for (const std::string& entry : entries) {
        texts.append(qt(entry));
    }
    QComboBox& chooser = *fWidgets.chooser;
    // What clearing leaves in the box stays there (nothing when an entry was chosen, the typed text otherwise),
    // and nothing is chosen, as when adding one entry at a time. The entries go in as one reset of the model.
    const QString typed = chooser.currentIndex() >= 0 ? QString() : chooser.currentText();
    fWidgets.chooserModel->setStringList(texts);
    chooser.setCurrentIndex(-1);
    chooser.setEditText(typed);
}

std::optional<int> QtToolkit::chooserIndex() const {
    const QComboBox& chooser = *fWidgets.chooser;
    const QString typed = chooser.currentText();
    // Typing into the box keeps the last choice as the current index: it counts only while the box still shows
    // its text. Two entries may carry the same name; the one chosen from the drop-down is then the one meant.
    const int current = chooser.currentIndex();
    if (current >= 0 && chooser.itemText(current) == typed) {
        return current;
    }
    // An empty box chooses nothing, even where a scenario has no name.
    if (typed.isEmpty()) {
        return std::nullopt;
    }
    const int found = chooser.findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found < 0) {
        return std::nullopt;
    }
    return found;
}

void QtToolkit::setChooserIndex(int index) {
    fWidgets.chooser->setCurrentIndex(index);
}

void QtToolkit::focusChooser() {
    fWidgets.chooser->setFocus(Qt::OtherFocusReason);
}

void QtToolkit::clearList() {
    fWidgets.listModel->clear();
}

void QtToolkit::addColumn(const std::string& title, int width) {
    addColumns({{title, width}});
}

void QtToolkit::addColumns(const std::vector<ListColumn>& columns) {
    const int first = fWidgets.listModel->columnCount();
    std::vector<std::string> titles;
    titles.reserve(columns.size());
    for (const ListColumn& column : columns) {
        titles.push_back(column.title);
    }
    fWidgets.listModel->appendColumns(titles);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        fWidgets.list->setColumnWidth(first + static_cast<int>(i), std::max(columns[i].width, 0));
    }
}

void QtToolkit::addRow(const std::string& caption, const std::vector<std::string>& subItems) {
    addRows({{caption, subItems}});
}

void QtToolkit::addRows(const std::vector<ListRow>& rows) {
    fWidgets.listModel->appendRows(rows);
}

int QtToolkit::subItemCount(int row) const {
    return fWidgets.listModel->subItemCount(row);
}

void QtToolkit::selectRow(int row) {
    if (row < 0 || row >= fWidgets.listModel->rowCount()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
    }
    fWidgets.list->selectRow(row);
    const QModelIndex first = fWidgets.listModel->index(row, 0);
    if (first.isValid()) {
        fWidgets.list->scrollTo(first);
    }
}

void QtToolkit::setSubItem(int row, int subItem, const std::string& text) {
    fWidgets.listModel->setSubItem(row, subItem, text);
}

void QtToolkit::setRowVerdict(int row, RowVerdict verdict, const std::string& reason) {
    fWidgets.listModel->setRowVerdict(row, verdict, reason);
}

int QtToolkit::textHeight(const std::string& fontFace, const std::string& text) {
    QFont font = fWidgets.window->font();
    const QString family = qt(fontFace);
    // Without the face the platform's own font stands in, at the same size.
    if (QFontDatabase::hasFamily(family)) {
        font.setFamily(family);
    }
    return QFontMetrics(font).size(Qt::TextSingleLine, qt(text)).height();
}

void QtToolkit::appendLog(std::string_view line) {
    fWidgets.log->appendEntry(line);
    if (!fSinceLogPainted.isValid() || fSinceLogPainted.elapsed() >= logPaintIntervalMs) {
        fWidgets.log->flush();
        processEventsBlocked(*fBlocker);
        fSinceLogPainted.start();
    }
}

void QtToolkit::flushLog() {
    fWidgets.log->flush();
}

void QtToolkit::setStatusText(const std::string& text) {
    fWidgets.statusPanel->setText(qt(text));
}

void QtToolkit::setStatusNote(const std::string& text) {
    if (fWidgets.statusNote == nullptr) {
        return;
    }
    fWidgets.statusNote->setText(qt(text));
    fWidgets.statusNote->setToolTip(qt(text));
}

bool QtToolkit::askYesNo(const std::string& caption, const std::string& text) {
    AnswerRequired answerRequired; // outlives the box it watches
    // Deliberately without an owner: the question comes while the window is closing.
    QMessageBox box(QMessageBox::Question, qt(caption), qt(text), QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    box.installEventFilter(&answerRequired);
    return execPlain(box) == QMessageBox::Yes;
}

void QtToolkit::showInformation(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Information, qt(caption), qt(text), QMessageBox::Ok, fWidgets.window);
    execPlain(box);
}

void QtToolkit::showError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(errorCaption), qt(text), QMessageBox::Ok, fWidgets.window);
    execPlain(box);
}

void QtToolkit::showDiagnosis(const std::string& caption, const std::string& text) {
    const NormalCursor cursor;
    DiagnosisDialog dialog(qt(caption), qt(text), fWidgets.log->font(), fWidgets.window);
    dialog.exec();
}

void QtToolkit::showProbeResults(const std::vector<ProbeResult>& results) {
    if (results.empty()) {
        return;
    }
    const NormalCursor cursor;
    ProbeResultsDialog dialog(results, fWidgets.log->font(), fWidgets.window);
    dialog.exec();
}

std::optional<std::string> QtToolkit::askSavePath(const std::string& caption, const std::string& suggestedName,
                                                  const std::string& filter) {
    const NormalCursor cursor;
    const QString path = QFileDialog::getSaveFileName(fWidgets.window, qt(caption), qt(suggestedName), qt(filter));
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

void QtToolkit::keepAlive() {
    fWidgets.log->flush();
    processEventsBlocked(*fBlocker);
    fSinceLogPainted.start();
}

} // namespace tovra
