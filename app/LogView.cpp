#include "app/LogView.h"

#include <QEvent>
#include <QScrollBar>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovra {
namespace {

bool startsCodePoint(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U;
}

// The code points that start in text, eight bytes at a time: a merchant's answer left out of the view may run to
// megabytes. A byte continues a code point when its top bits are 10.
qsizetype codePointsIn(std::string_view text) {
    qsizetype count = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, text.data() + at, 8);
        const std::uint64_t continuing = eight & ~(eight << 1) & 0x8080808080808080ULL;
        count += 8 - std::popcount(continuing);
    }
    for (; at < text.size(); ++at) {
        count += startsCodePoint(text[at]) ? 1 : 0;
    }
    return count;
}

} // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    // The log only grows: an undo history of every appended entry would cost memory and time for nothing.
    setUndoRedoEnabled(false);
    // Each batch moves the scroll bar's slider and range. A scroll bar paints only over its parents' background,
    // so each of its repaints would repaint the view's frame, the group around it, the splitter, the central widget
    // and the window under it first; filling its own background makes it opaque, and it repaints alone.
    verticalScrollBar()->setAutoFillBackground(true);
    horizontalScrollBar()->setAutoFillBackground(true);
    fFlushSoon.setSingleShot(true);
    fFlushSoon.setInterval(0);
    connect(&fFlushSoon, &QTimer::timeout, this, &LogView::flush);
}

QString LogView::shownText(std::string_view entry) {
    // No entry has more characters than bytes: a short one needs no counting.
    if (static_cast<std::size_t>(maxShownCharacters) >= entry.size()) {
        return QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    }
    std::size_t cut = 0;
    qsizetype kept = 0;
    for (; cut < entry.size(); ++cut) {
        if (startsCodePoint(entry[cut]) && kept++ == maxShownCharacters) {
            break;
        }
    }
    if (cut == entry.size()) {
        return QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size()));
    }
    const qsizetype leftOut = codePointsIn(entry.substr(cut));
    return QString::fromUtf8(entry.data(), static_cast<qsizetype>(cut)) +
           QStringLiteral("… %1 more characters; the whole answer is in the request log").arg(leftOut);
}

void LogView::appendEntry(std::string_view entry) {
    if (QWidget* top = window(); top != fWatched) {
        if (fWatched != nullptr) {
            fWatched->removeEventFilter(this);
        }
        top->installEventFilter(this);
        fWatched = top;
    }
    if (fPendingEntries > 0) {
        fPending += QLatin1Char('\n');
    }
    fPending += shownText(entry);
    ++fPendingEntries;
    if (fPendingEntries >= maxPendingEntries || fPending.size() >= maxPendingCharacters) {
        flush();
    } else if (!fFlushSoon.isActive()) {
        fFlushSoon.start();
    }
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
    // A window repaints what changed since its last paint when it takes this request: what the view gathered
    // goes in first and is painted with it.
    if (event->type() == QEvent::UpdateRequest && watched == fWatched) {
        flush();
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void LogView::flush() {
    fFlushSoon.stop();
    if (fPendingEntries == 0) {
        return;
    }
    appendPlainText(fPending);
    fPending.resize(0); // keeps its capacity for the next batch
    fPendingEntries = 0;
    // Qt follows new text only while the view already shows the end; the activity log always shows its newest.
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() != bar->maximum()) {
        bar->setValue(bar->maximum());
    }
}

} // namespace tovra
