#pragma once

#include <QDialog>
#include <QFont>
#include <QString>

class QPlainTextEdit;
class QPushButton;

namespace tovra {

// A scenario's diagnosis in a window of its own: the text as the logic wrote it (in the window's language, with the
// curl command that repeats the call, the secret key masked), read-only, and a button that copies all of it to the
// clipboard. Its controls carry object names (edDiagnosis, btnCopyDiagnosis, btnCloseDiagnosis) for the tests.
class DiagnosisDialog final : public QDialog {
    Q_OBJECT
public:
    // The text shows in the font given: the activity log's, whose characters are all equally wide.
    DiagnosisDialog(const QString& caption, const QString& text, const QFont& font, QWidget* parent = nullptr);

    // The text as given, which the copy button puts on the clipboard.
    const QString& text() const { return fText; }

    // Puts the whole text on the clipboard, as the copy button does.
    void copyToClipboard();

private:
    QString fText;
    QPlainTextEdit* fView = nullptr;
    QPushButton* fCopy = nullptr;
};

} // namespace tovra
