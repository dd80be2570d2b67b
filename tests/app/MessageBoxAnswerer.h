#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>
#include <vector>

namespace tovra::test {

// What a message box showed before the test answered it.
struct SeenMessageBox {
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasOwner = false;
};

// Watches, from inside a box's own event loop, for message boxes, records each and presses a button: one box per
// queued answer, or every box after answerEvery(). A box without the button asked for is rejected, so that a test
// never hangs; the recorded buttons tell what it offered.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();

    // Queues the answer for the next box.
    void arm(QMessageBox::StandardButton answer);
    // Answers every box from now on, for tests that are about something else.
    void answerEvery(QMessageBox::StandardButton answer);

    // The boxes answered so far, oldest first.
    const std::vector<SeenMessageBox>& seen() const { return fSeen; }
    std::optional<SeenMessageBox> last() const;

private:
    void poll();

    QTimer fTimer;
    std::deque<QMessageBox::StandardButton> fAnswers;
    std::optional<QMessageBox::StandardButton> fEvery;
    std::vector<SeenMessageBox> fSeen;
};

} // namespace tovra::test
