#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <unistd.h>

namespace tovra::bench {

// The descriptor on which a program started by the start-up benchmark reports its first paint: one byte.
inline constexpr int firstPaintFd = 3;

// Watches a window of a program that the start-up benchmark started: once its first paint has been drawn and
// handed to the screen (the posted call runs after the repaint that sent the paint event has flushed), writes the
// byte and ends the program's event loop.
class FirstPaintReport final : public QObject {
public:
    explicit FirstPaintReport(QWidget& window) : QObject(&window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !fPainted) {
            fPainted = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    const char painted = 'p';
                    if (write(firstPaintFd, &painted, 1) != 1) {
                        QCoreApplication::exit(1);
                        return;
                    }
                    QCoreApplication::exit(0);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool fPainted = false;
};

} // namespace tovra::bench
