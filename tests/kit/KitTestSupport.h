// Helpers shared by the kit's widget tests.
#pragma once

#include "QtPrinters.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

namespace KitTest {

// Runs `action` on the next modal dialog once it is up (polled, since exec() starts later).
// Polling stops when this object goes out of scope, so a dialog of a later case is never
// handled by an earlier case's action.
class OnNextModal : public QObject {
public:
    explicit OnNextModal(std::function<void(QWidget*)> action, int attempts = 50)
        : m_action(std::move(action)) {
        poll(attempts);
    }

private:
    void poll(int attempts) {
        QTimer::singleShot(20, this, [this, attempts] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_action(modal);
                return;
            }
            if (attempts > 0)
                poll(attempts - 1);
        });
    }

    std::function<void(QWidget*)> m_action;
};

inline QColor pixel(QWidget& w, int x, int y) {
    return w.grab().toImage().pixelColor(x, y);
}

} // namespace KitTest
