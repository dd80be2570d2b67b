#include "app/ProbeDialog.h"

#include <QCheckBox>
#include <QColor>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace tovra {

namespace {

// What each probe does, beside its name, in running order.
QString probeCaption(ProbeKind kind) {
    const QString name = QString::fromUtf8(std::string(probeName(kind)));
    switch (kind) {
    case ProbeKind::Race:
        return name + QString::fromUtf8(" — одинаковые Complete одного платежа одновременно");
    case ProbeKind::Retry:
        return name + QString::fromUtf8(" — повтор Complete после ответа и после отказа от ожидания");
    case ProbeKind::Order:
        return name + QString::fromUtf8(" — Complete, которые мерчант должен отклонить");
    case ProbeKind::Tamper:
        return name + QString::fromUtf8(" — Complete на сумму, отличную от суммы Prepare");
    case ProbeKind::Malformed:
        return name + QString::fromUtf8(" — искаженные вызовы");
    case ProbeKind::Latency:
        return name + QString::fromUtf8(" — время ответа за весь запуск");
    }
    return name;
}

// The race's largest count: beyond it a probe is a load test, which the bench is not.
constexpr int maxRaceCount = 1000;

} // namespace

ProbeOrdersParse parseProbeOrders(const QString& text) {
    ProbeOrdersParse parsed;
    const QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            continue;
        }
        const QString line = QString::number(i + 1);
        if (words.size() > 2) {
            parsed.error = QString::fromUtf8("Строка %1: ожидается merchant_trans_id и, через пробел, сумма").arg(line);
            return parsed;
        }
        ProbeOrder order;
        order.merchantTransId = words[0].toStdString();
        if (words.size() == 2) {
            order.amount = words[1].toStdString();
            // The tamper probe moves the amount by one hundredth: it must be a plain decimal it can move.
            if (!shiftedAmount(order.amount, 0)) {
                parsed.error =
                    QString::fromUtf8("Строка %1: сумма «%2» не число с не более чем двумя знаками после точки")
                        .arg(line, words[1]);
                return parsed;
            }
        }
        parsed.orders.push_back(std::move(order));
    }
    return parsed;
}

ProbeDialog::ProbeDialog(const ProbeSettings& initial, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgProbes"));
    setWindowTitle(QString::fromUtf8("Пробы"));
    auto* layout = new QVBoxLayout(this);

    // The logic says the same in the activity log once they start; here it comes before anything is sent.
    auto* warning =
        new QLabel(QString::fromUtf8(
                       "Пробы создают дополнительные платежи: запускайте их только на тестовом сервере, не на рабочем"),
                   this);
    warning->setObjectName(QStringLiteral("lblProbeWarning"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    QFont strong = warning->font();
    strong.setBold(true);
    warning->setFont(strong);
    layout->addWidget(warning);

    auto* chosen = new QGroupBox(QString::fromUtf8("Какие пробы запустить"), this);
    auto* chosenLayout = new QVBoxLayout(chosen);
    const std::vector<ProbeKind> kinds = everyProbe();
    for (std::size_t i = 0; i < kinds.size() && i < fProbes.size(); ++i) {
        auto* box = new QCheckBox(probeCaption(kinds[i]), chosen);
        box->setObjectName(QStringLiteral("chkProbe_") + QString::fromUtf8(std::string(probeName(kinds[i]))));
        box->setChecked(std::find(initial.probes.begin(), initial.probes.end(), kinds[i]) != initial.probes.end());
        connect(box, &QCheckBox::toggled, this, &ProbeDialog::updateStart);
        chosenLayout->addWidget(box);
        fProbes[i] = box;
    }
    layout->addWidget(chosen);

    auto* form = new QFormLayout;
    fRaceCount = new QSpinBox(this);
    fRaceCount->setObjectName(QStringLiteral("spinRaceCount"));
    fRaceCount->setRange(1, maxRaceCount);
    fRaceCount->setValue(
        std::clamp(static_cast<int>(std::min<std::size_t>(initial.raceCount, maxRaceCount)), 1, maxRaceCount));
    form->addRow(QString::fromUtf8("Одновременных Complete (race):"), fRaceCount);

    fDeadline = new QDoubleSpinBox(this);
    fDeadline->setObjectName(QStringLiteral("spinProbeDeadline"));
    fDeadline->setDecimals(1);
    fDeadline->setRange(0.1, 3600.0);
    fDeadline->setSingleStep(0.5);
    fDeadline->setSuffix(QString::fromUtf8(" с"));
    fDeadline->setValue(static_cast<double>(initial.deadline.count()) / 1000.0);
    form->addRow(QString::fromUtf8("Срок ответа (retry, malformed):"), fDeadline);

    fOrders = new QPlainTextEdit(this);
    fOrders->setObjectName(QStringLiteral("edProbeOrders"));
    fOrders->setTabChangesFocus(true);
    fOrders->setPlaceholderText(QString::fromUtf8("Пусто: заказ первой оплачиваемой цепочки каталога. Иначе по "
                                                  "одному в строке: merchant_trans_id и, через пробел, сумма"));
    QString orders;
    for (const ProbeOrder& order : initial.orders) {
        orders += QString::fromStdString(order.merchantTransId);
        if (!order.amount.empty()) {
            orders += QLatin1Char(' ') + QString::fromStdString(order.amount);
        }
        orders += QLatin1Char('\n');
    }
    fOrders->setPlainText(orders);
    fOrders->setFixedHeight(fOrders->fontMetrics().lineSpacing() * 4 + 2 * fOrders->frameWidth() + 8);
    form->addRow(QString::fromUtf8("Заказы для проб:"), fOrders);
    layout->addLayout(form);

    fError = new QLabel(this);
    fError->setObjectName(QStringLiteral("lblProbeError"));
    fError->setTextFormat(Qt::PlainText);
    fError->setWordWrap(true);
    QPalette errorPalette = fError->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x20));
    fError->setPalette(errorPalette);
    fError->hide();
    layout->addWidget(fError);

    auto* buttons = new QDialogButtonBox(this);
    fStart = buttons->addButton(QString::fromUtf8("Запустить"), QDialogButtonBox::AcceptRole);
    fStart->setObjectName(QStringLiteral("btnProbesStart"));
    fStart->setDefault(true);
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnProbesCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ProbeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProbeDialog::reject);
    layout->addWidget(buttons);
    updateStart();
}

void ProbeDialog::updateStart() {
    // Nothing chosen, nothing to start.
    fStart->setEnabled(std::any_of(fProbes.begin(), fProbes.end(), [](QCheckBox* box) { return box->isChecked(); }));
}

ProbeSettings ProbeDialog::settings() const {
    ProbeSettings result;
    result.probes.clear();
    const std::vector<ProbeKind> kinds = everyProbe();
    for (std::size_t i = 0; i < kinds.size() && i < fProbes.size(); ++i) {
        if (fProbes[i]->isChecked()) {
            result.probes.push_back(kinds[i]);
        }
    }
    result.raceCount = static_cast<std::size_t>(fRaceCount->value());
    result.deadline = std::chrono::milliseconds(std::llround(fDeadline->value() * 1000.0));
    result.orders = parseProbeOrders(fOrders->toPlainText()).orders;
    return result;
}

void ProbeDialog::accept() {
    const ProbeOrdersParse parsed = parseProbeOrders(fOrders->toPlainText());
    if (!parsed.error.isEmpty()) {
        fError->setText(parsed.error);
        fError->show();
        fOrders->setFocus(Qt::OtherFocusReason);
        return;
    }
    fError->hide();
    QDialog::accept();
}

} // namespace tovra
