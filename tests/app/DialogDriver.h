#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tovra::test {

// Acts on the next dialog of a kind once it shows, from inside the dialog's own event loop: a modal dialog
// opened by a button press returns only once something answers it. The step runs once; the driver keeps looking
// until then, so a test whose dialog never came can tell (ran() stays false) instead of hanging.
template <typename Dialog> class DialogDriver {
public:
    explicit DialogDriver(std::function<void(Dialog&)> step) : fStep(std::move(step)) {
        fTimer.setInterval(5);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { poll(); });
        fTimer.start();
    }

    bool ran() const { return fRan; }

private:
    void poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<Dialog*>(widget);
            if (dialog != nullptr && dialog->isVisible()) {
                fTimer.stop();
                fRan = true;
                fStep(*dialog);
                return;
            }
        }
    }

    std::function<void(Dialog&)> fStep;
    QTimer fTimer;
    bool fRan = false;
};

} // namespace tovra::test
