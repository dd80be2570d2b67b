#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <optional>

namespace tovra::test {

// What a message box showed before the test answered it.
struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasOwner = false;
};

// Waits, from inside the box's own event loop, for the next message box to show, records it and presses the given
// button. Answers one box per arm().
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer();

    void arm(QMessageBox::StandardButton answer);
    // The boxes answered so far, oldest first.
    const std::vector<SeenMessageBox>& seen() const { return fSeen; }
    std::optional<SeenMessageBox> last() const;

private:
    void poll();

    QTimer fTimer;
    QMessageBox::StandardButton fAnswer = QMessageBox::NoButton;
    std::vector<SeenMessageBox> fSeen;
};

} // namespace tovra::test
