#pragma once

#include "window/Probes.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tovra {

// The orders typed for the probes, one a line: a merchant_trans_id and, after a blank, its amount (a plain decimal
// with at most two decimals); blank lines are skipped and no line at all gives none (the catalogue's order). Gives
// the orders, or the message that names the first line that is wrong.
struct ProbeOrdersParse {
    std::vector<ProbeOrder> orders;
    QString error; // empty when every line was taken
};
ProbeOrdersParse parseProbeOrders(const QString& text);

// Asks which probes to run and with what before they run: the probes, the race's simultaneous Completes, the
// deadline of the retry's first attempt and of each malformed call, and the orders to pay. It says first that
// the probes make payments of their own. Its controls carry object names (chkProbe_race, ..., spinRaceCount,
// spinProbeDeadline, edProbeOrders, lblProbeError, btnProbesStart) for the tests.
class ProbeDialog final : public QDialog {
    Q_OBJECT
public:
    ProbeDialog(const ProbeSettings& initial, QWidget* parent = nullptr);

    // The settings as the dialog shows them; the orders as far as they could be read.
    ProbeSettings settings() const;

    void accept() override;

private:
    void updateStart();

    std::array<QCheckBox*, 6> fProbes{}; // in running order
    QSpinBox* fRaceCount = nullptr;
    QDoubleSpinBox* fDeadline = nullptr;
    QPlainTextEdit* fOrders = nullptr;
    QLabel* fError = nullptr;
    QPushButton* fStart = nullptr;
};

} // namespace tovra
