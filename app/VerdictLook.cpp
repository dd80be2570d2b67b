#include "app/VerdictLook.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>

namespace tovra {

VerdictLook lookOf(RowVerdict verdict) {
    switch (verdict) {
    case RowVerdict::Passed:
        return {QColor(0xCC, 0xF2, 0xD6), QColor(0x11, 0x63, 0x29), QColor(0x1A, 0x7F, 0x37)};
    case RowVerdict::Failed:
        return {QColor(0xFF, 0xD3, 0xCF), QColor(0xA4, 0x0E, 0x26), QColor(0xCF, 0x22, 0x2E)};
    case RowVerdict::Error:
        return {QColor(0xFF, 0xE0, 0xC2), QColor(0x95, 0x38, 0x00), QColor(0xBC, 0x4C, 0x00)};
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        break;
    }
    return {QColor(0xE1, 0xE5, 0xEA), QColor(0x4B, 0x53, 0x5D), QColor(0x6E, 0x77, 0x81)};
}

namespace {

// The verdict's symbol, drawn rather than taken from a font, which may lack it: a tick for passed, a cross for
// failed, an exclamation mark for an error, a ring with a bar for a scenario its chain never reached (a dashed
// ring would read as "under way").
QIcon symbolOf(RowVerdict verdict) {
    constexpr int size = 32;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(lookOf(verdict).symbol, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (verdict) {
    case RowVerdict::Passed: {
        QPainterPath tick;
        tick.moveTo(6, 17);
        tick.lineTo(13, 24);
        tick.lineTo(26, 8);
        painter.drawPath(tick);
        break;
    }
    case RowVerdict::Failed:
        painter.drawLine(8, 8, 24, 24);
        painter.drawLine(24, 8, 8, 24);
        break;
    case RowVerdict::Error:
        painter.drawLine(16, 5, 16, 19);
        painter.drawPoint(16, 27);
        break;
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        pen.setWidth(3);
        painter.setPen(pen);
        painter.drawEllipse(QRectF(5.5, 5.5, 21, 21));
        painter.drawLine(11, 16, 21, 16);
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

} // namespace

const QIcon& verdictSymbol(RowVerdict verdict) {
    // Made on first use, on the GUI thread, once the application exists.
    static const QIcon symbols[] = {symbolOf(RowVerdict::Passed), symbolOf(RowVerdict::Failed),
                                    symbolOf(RowVerdict::Error), symbolOf(RowVerdict::NotReached)};
    switch (verdict) {
    case RowVerdict::Passed:
        return symbols[0];
    case RowVerdict::Failed:
        return symbols[1];
    case RowVerdict::Error:
        return symbols[2];
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        break;
    }
    return symbols[3];
}

} // namespace tovra
