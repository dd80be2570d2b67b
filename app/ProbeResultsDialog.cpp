#include "app/ProbeResultsDialog.h"
#include "app/VerdictLook.h"

#include <QBrush>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace tovra {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

RowVerdict rowVerdictOf(ProbeResult::Verdict verdict) {
    switch (verdict) {
    case ProbeResult::Verdict::Passed:
        return RowVerdict::Passed;
    case ProbeResult::Verdict::Failed:
        return RowVerdict::Failed;
    case ProbeResult::Verdict::NotApplicable:
        break;
    }
    return RowVerdict::NotReached;
}

QString milliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return QString::fromLatin1(text) + QString::fromUtf8(" мс");
}

QString moment(const std::optional<double>& value) {
    return value ? milliseconds(*value) : QString::fromUtf8("—");
}

// What came back to a call: its status line, or that the bench gave up or got no answer, and the answer's fields.
QString answerLine(const ProbeExchange& exchange) {
    QString line;
    if (exchange.timedOut) {
        line = QString::fromUtf8("нет ответа в срок");
    } else if (!exchange.answered()) {
        line = QString::fromUtf8("нет ответа");
        if (!exchange.response.error_msg.empty()) {
            line += QString::fromUtf8(": ") + fromUtf8(exchange.response.error_msg);
        }
        return line;
    } else {
        line = fromUtf8(exchange.statusLine.empty() ? std::to_string(exchange.response.status) : exchange.statusLine);
    }
    const TTovraJsonAnswer& answer = exchange.answer;
    if (!exchange.jsonObject) {
        if (exchange.answered()) {
            line += QString::fromUtf8(", не объект JSON");
        }
        return line;
    }
    const std::pair<const char*, const std::string*> fields[] = {
        {"error", &answer.error},
        {"error_note", &answer.error_note},
        {"merchant_prepare_id", &answer.merchant_prepare_id},
        {"merchant_confirm_id", &answer.merchant_confirm_id},
    };
    for (const auto& [name, value] : fields) {
        if (!value->empty()) {
            line += QString::fromUtf8(", ") + QString::fromLatin1(name) + QLatin1Char('=') + fromUtf8(*value);
        }
    }
    return line;
}

} // namespace

QString probeVerdictText(ProbeResult::Verdict verdict) {
    switch (verdict) {
    case ProbeResult::Verdict::Passed:
        return QString::fromUtf8("пройдена");
    case ProbeResult::Verdict::Failed:
        return QString::fromUtf8("НЕ ПРОЙДЕНА");
    case ProbeResult::Verdict::NotApplicable:
        break;
    }
    return QString::fromUtf8("неприменима");
}

QString probeResultText(const ProbeResult& result) {
    QString text = QString::fromUtf8("Проба ") + fromUtf8(std::string(probeName(result.kind))) +
                   QString::fromUtf8(" ") + probeVerdictText(result.verdict) + QString::fromUtf8(": ") +
                   fromUtf8(result.reason.russian) + QLatin1Char('\n');
    if (!result.tovraTransId.empty()) {
        text += QString::fromUtf8("tovra_trans_id пробы: ") + fromUtf8(result.tovraTransId) + QLatin1Char('\n');
    }
    if (!result.order.merchantTransId.empty() || !result.order.amount.empty()) {
        text += QString::fromUtf8("Заказ: merchant_trans_id=") + fromUtf8(result.order.merchantTransId) +
                QString::fromUtf8(", amount=") + fromUtf8(result.order.amount) + QLatin1Char('\n');
    }
    for (const ProbeText& advisory : result.advisories) {
        text += QString::fromUtf8("Замечание: ") + fromUtf8(advisory.russian) + QLatin1Char('\n');
    }
    if (!result.steps.empty()) {
        text += QString::fromUtf8("Вызовы:\n");
    }
    int number = 0;
    for (const ProbeStep& step : result.steps) {
        ++number;
        text += QStringLiteral("  %1. ").arg(number) + fromUtf8(step.title.russian) + QString::fromUtf8(": POST ") +
                fromUtf8(step.call.url) + QLatin1Char('\n');
        text += QString::fromUtf8("     ответ: ") + answerLine(step.exchange) + QLatin1Char('\n');
        if (!step.expected.empty()) {
            text += QString::fromUtf8("     требовалось: ") + fromUtf8(step.expected.russian) +
                    (step.met ? QString::fromUtf8(" — выполнено") : QString::fromUtf8(" — НЕ ВЫПОЛНЕНО")) +
                    QLatin1Char('\n');
        }
        const ExchangeTimeline& timeline = step.exchange.timeline;
        if (timeline.sent || timeline.firstByte || timeline.answered) {
            text += QString::fromUtf8("     отправлен ") + moment(timeline.sent) +
                    QString::fromUtf8(", первый байт ответа ") + moment(timeline.firstByte) +
                    QString::fromUtf8(", ответ ") + moment(timeline.answered) + QLatin1Char('\n');
        }
        if (!step.signature.empty()) {
            // The signed text comes with the key already masked.
            text += QString::fromUtf8("     подписанный текст: ") + fromUtf8(step.signedText) +
                    QString::fromUtf8(", sign_string=") + fromUtf8(step.signature) + QLatin1Char('\n');
        }
    }
    for (const LatencyFigures& figures : result.latency) {
        text += QString::fromUtf8("Время ответа ") + fromUtf8(figures.url) + QString::fromUtf8(": медиана ") +
                milliseconds(figures.medianMs) + QString::fromUtf8(", 95% ") + milliseconds(figures.p95Ms) +
                QString::fromUtf8(", максимум ") + milliseconds(figures.maxMs) +
                QString::fromUtf8(" (ответов %1, без ответа %2)").arg(figures.answers).arg(figures.unanswered) +
                (figures.slow ? QString::fromUtf8(", медленно") : QString()) + QLatin1Char('\n');
    }
    return text;
}

ProbeResultsDialog::ProbeResultsDialog(std::vector<ProbeResult> results, const QFont& textFont, QWidget* parent)
    : QDialog(parent), fResults(std::move(results)) {
    setObjectName(QStringLiteral("dlgProbeResults"));
    setWindowTitle(QString::fromUtf8("Результаты проб"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setChildrenCollapsible(false);

    fTable = new QTableWidget(static_cast<int>(fResults.size()), 3, splitter);
    fTable->setObjectName(QStringLiteral("tblProbeResults"));
    fTable->setHorizontalHeaderLabels(
        {QString::fromUtf8("Проба"), QString::fromUtf8("Итог"), QString::fromUtf8("Причина")});
    fTable->verticalHeader()->setVisible(false);
    fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    fTable->setSelectionMode(QAbstractItemView::SingleSelection);
    fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fTable->setWordWrap(false);
    fTable->horizontalHeader()->setStretchLastSection(true);
    fTable->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (std::size_t i = 0; i < fResults.size(); ++i) {
        const ProbeResult& result = fResults[i];
        const int row = static_cast<int>(i);
        fTable->setItem(row, 0, new QTableWidgetItem(fromUtf8(std::string(probeName(result.kind)))));
        const RowVerdict verdict = rowVerdictOf(result.verdict);
        auto* verdictItem = new QTableWidgetItem(verdictSymbol(verdict), probeVerdictText(result.verdict));
        verdictItem->setBackground(QBrush(lookOf(verdict).background));
        verdictItem->setForeground(QBrush(lookOf(verdict).ink));
        fTable->setItem(row, 1, verdictItem);
        auto* reason = new QTableWidgetItem(fromUtf8(result.reason.russian));
        reason->setToolTip(Qt::convertFromPlainText(reason->text(), Qt::WhiteSpaceNormal));
        fTable->setItem(row, 2, reason);
    }
    fTable->resizeColumnsToContents();
    fTable->horizontalHeader()->setStretchLastSection(true);

    fText = new QPlainTextEdit(splitter);
    fText->setObjectName(QStringLiteral("edProbeResult"));
    fText->setReadOnly(true);
    fText->setFont(textFont);
    fText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    fText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    splitter->addWidget(fTable);
    splitter->addWidget(fText);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton(QString::fromUtf8("Копировать"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("btnCopyProbeResult"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(fText->toPlainText(), QClipboard::Clipboard); });
    QPushButton* close = buttons->addButton(QString::fromUtf8("Закрыть"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btnCloseProbeResults"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProbeResultsDialog::reject);
    layout->addWidget(buttons);

    connect(fTable, &QTableWidget::currentCellChanged, this, [this](int row) { showResult(row); });
    const auto notPassed = std::find_if(fResults.begin(), fResults.end(), [](const ProbeResult& result) {
        return result.verdict != ProbeResult::Verdict::Passed;
    });
    const int first = notPassed == fResults.end() ? 0 : static_cast<int>(notPassed - fResults.begin());
    if (!fResults.empty()) {
        fTable->setCurrentCell(first, 0);
        showResult(first);
    }
    const QFontMetrics metrics(textFont);
    resize(std::max(720, metrics.horizontalAdvance(QLatin1Char('M')) * 100), metrics.lineSpacing() * 34);
}

void ProbeResultsDialog::showResult(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= fResults.size()) {
        return;
    }
    fText->setPlainText(probeResultText(fResults[static_cast<std::size_t>(row)]));
}

} // namespace tovra
