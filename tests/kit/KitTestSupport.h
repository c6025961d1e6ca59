// Helpers shared by the kit's widget tests.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace KitTest {

// Runs `action` on the next modal dialog once it is up (polled, since exec() starts later).
inline void onNextModal(std::function<void(QWidget*)> action, int attempts = 50) {
    QTimer::singleShot(20, [action, attempts] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            action(modal);
            return;
        }
        if (attempts > 0)
            onNextModal(action, attempts - 1);
    });
}

inline QColor pixel(QWidget& w, int x, int y) {
    return w.grab().toImage().pixelColor(x, y);
}

} // namespace KitTest
