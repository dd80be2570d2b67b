#pragma once

#include "window/Probes.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <vector>

class QPlainTextEdit;
class QTableWidget;

namespace tovra {

// A probe's verdict as the window words it: "пройдена", "НЕ ПРОЙДЕНА", "неприменима", as the activity log says it.
QString probeVerdictText(ProbeResult::Verdict verdict);

// Everything a probe's result holds, in the window's language, one fact a line: the verdict and reason, the order
// and the probe's own tovra_trans_id, the remarks, each call (what it was, where it went, what came back, what the
// probe required and whether it was met, and when its parts happened), and for the latency probe each URL's
// figures. Holds no secret key: the result carries none.
QString probeResultText(const ProbeResult& result);

// The probes' results once they have all run: a row per probe with its verdict (a colour and the word, so that it
// reads without colour too) and its reason, and below them the chosen probe's whole result, with a button that
// copies it. Its controls carry object names (tblProbeResults, edProbeResult, btnCopyProbeResult,
// btnCloseProbeResults) for the tests. The first probe that did not pass is chosen when it opens.
class ProbeResultsDialog final : public QDialog {
    Q_OBJECT
public:
    ProbeResultsDialog(std::vector<ProbeResult> results, const QFont& textFont, QWidget* parent = nullptr);

private:
    void showResult(int row);

    std::vector<ProbeResult> fResults;
    QTableWidget* fTable = nullptr;
    QPlainTextEdit* fText = nullptr;
};

} // namespace tovra
