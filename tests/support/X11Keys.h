// Keys as the X11 platform delivers them, where QTest's helpers send them differently.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace TestSupport {

// X11 gives the Delete key the text "\x7f"; QTest::keyClick sends it without text.
inline void pressDeleteAsX11(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

} // namespace TestSupport
