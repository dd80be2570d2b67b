#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <string_view>

namespace tovra {

// The activity log's view. A long run logs thousands of entries in a burst, and appending and scrolling once per
// entry costs far more than the entries themselves: the view gathers what arrives between two repaints and puts it
// in as one append, scrolling to the newest entry once. Whatever is gathered goes in before the event loop runs
// again: at the window's next repaint request, or from a zero timer when none comes, so every entry is shown at
// the first repaint after it came.
class LogView final : public QPlainTextEdit {
    Q_OBJECT
public:
    // An entry longer than this (in characters) is shown shortened: laying out a merchant's whole answer as one
    // line would freeze the window for as long as it takes, and again at each later append.
    static constexpr qsizetype maxShownCharacters = 10'000;

    explicit LogView(QWidget* parent = nullptr);

    // Takes one entry (UTF-8; it may hold line breaks). It is in the view after the next flush().
    void appendEntry(std::string_view entry);
    // Puts every gathered entry into the view and scrolls to the newest. Cheap when nothing is gathered.
    void flush();

    // The text the view shows for an entry: the whole entry, or its first maxShownCharacters characters followed
    // by "… N more characters; the whole answer is in the request log".
    static QString shownText(std::string_view entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Bounds of one batch, so that a burst never makes one append long enough to stall the window: with the
    // toolkit's 15 ms between repaints the window goes at most about 25 ms without painting.
    static constexpr int maxPendingEntries = 500;
    static constexpr qsizetype maxPendingCharacters = 256 * 1024;

    QString fPending;
    int fPendingEntries = 0;
    QTimer fFlushSoon;
    // The top-level window whose repaint requests the view watches; found at the first entry, when the view sits
    // where it will stay.
    QPointer<QWidget> fWatched;
};

} // namespace tovra
