#include "app/DiagnosisDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace tovra {

namespace {

// The dialog's first size: about a hundred columns of the text by thirty lines, no larger than most of the screen.
QSize firstSize(const QPlainTextEdit& view, const QWidget* parent) {
    const QFontMetrics metrics(view.font());
    QSize wanted(metrics.horizontalAdvance(QLatin1Char('M')) * 100 + 60, metrics.lineSpacing() * 30 + 80);
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    }
    return wanted;
}

} // namespace

DiagnosisDialog::DiagnosisDialog(const QString& caption, const QString& text, const QFont& font, QWidget* parent)
    : QDialog(parent), fText(text) {
    setObjectName(QStringLiteral("dlgDiagnosis"));
    setWindowTitle(caption);
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);

    fView = new QPlainTextEdit(this);
    fView->setObjectName(QStringLiteral("edDiagnosis"));
    fView->setReadOnly(true);
    // The fields and the signed text line up in columns, as in the activity log.
    fView->setFont(font);
    // Wrapped at the view's edge, so that the long lines (the signature hint, the curl command) read without
    // scrolling sideways; the copy is the text as written, one line each.
    fView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    fView->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    fView->setPlainText(text);
    layout->addWidget(fView);

    auto* buttons = new QDialogButtonBox(this);
    fCopy = buttons->addButton(QString::fromUtf8("Копировать"), QDialogButtonBox::ActionRole);
    fCopy->setObjectName(QStringLiteral("btnCopyDiagnosis"));
    fCopy->setToolTip(QString::fromUtf8("Копирует всю диагностику, с командой curl, в буфер обмена"));
    connect(fCopy, &QPushButton::clicked, this, &DiagnosisDialog::copyToClipboard);
    QPushButton* close = buttons->addButton(QString::fromUtf8("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnCloseDiagnosis"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &DiagnosisDialog::reject);
    layout->addWidget(buttons);

    resize(firstSize(*fView, parent));
}

void DiagnosisDialog::copyToClipboard() {
    // The text as the logic wrote it, not what a selection in the view holds: the whole diagnosis, every time.
    QGuiApplication::clipboard()->setText(fText, QClipboard::Clipboard);
    fCopy->setText(QString::fromUtf8("Скопировано"));
}

} // namespace tovra
