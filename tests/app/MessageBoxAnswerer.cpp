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
    fAnswers.push_back(answer);
    fTimer.start();
}

void MessageBoxAnswerer::answerEvery(QMessageBox::StandardButton answer) {
    fEvery = answer;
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
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        if (!fAnswers.empty()) {
            answer = fAnswers.front();
            fAnswers.pop_front();
        } else if (fEvery) {
            answer = *fEvery;
        } else {
            fTimer.stop();
            return; // not ours to answer
        }
        fSeen.push_back({box->windowTitle(), box->text(), box->textFormat(), box->icon(), box->standardButtons(),
                         box->parentWidget() != nullptr});
        if (fAnswers.empty() && !fEvery) {
            fTimer.stop();
        }
        if (QAbstractButton* button = box->button(answer)) {
            button->click();
        } else {
            box->reject();
        }
        return;
    }
}

} // namespace tovra::test
