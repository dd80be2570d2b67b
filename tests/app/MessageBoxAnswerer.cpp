#include "tests/app/MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace tovra::test {

MessageBoxAnswerer::MessageBoxAnswerer() {
    fTimer.setInterval(5);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { poll(); });
}

void MessageBoxAnswerer::arm(QMessageBox::StandardButton answer) {
    fAnswer = answer;
    fTimer.start();
}

std::optional<SeenMessageBox> MessageBoxAnswerer::last() const {
    if (fSeen.empty()) {
        return std::nullopt;
    }
    return fSeen.back();
}

void MessageBoxAnswerer::poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box == nullptr || !box->isVisible()) {
            continue;
        }
        fSeen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                         box->parentWidget() != nullptr});
        fTimer.stop();
        if (QAbstractButton* button = box->button(fAnswer)) {
            button->click();
        } else {
            box->reject(); // the box lacks the button: end it anyway, the recorded buttons tell the test
        }
        return;
    }
}

} // namespace tovra::test
