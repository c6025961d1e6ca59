// The desktop's screen grab on a real X display with neither window manager nor compositor,
// where a window's opacity is not honoured: the program's own windows must still stay out of
// the picture, and come back where they were afterwards.
#include "ScreenCapture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

int pixelsOf(const QImage& picture, const QRect& area, QRgb colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixel(x, y) == colour)
                ++count;
    return count;
}

} // namespace

TEST(ScreenGrab, leavesTheProgramsWindowsOutAndPutsThemBack) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "needs an X display without a window manager (xvfb-run)";
    const QRgb magenta = qRgb(255, 0, 255);
    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(magenta));
    window.setPalette(palette);
    window.setGeometry(100, 120, 300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(100);
    const QRect where = window.geometry();
    const QRect inside = where.adjusted(20, 20, -20, -20);
    // The window really is on the screen before the grab.
    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_EQ(pixelsOf(before, inside, magenta), inside.width() * inside.height());

    DesktopScreenCapture capture;
    const QImage picture = capture.grab(nullptr);

    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->geometry().size() *
                                  QGuiApplication::primaryScreen()->devicePixelRatio());
    EXPECT_EQ(pixelsOf(picture, inside, magenta), 0) << "the program's window is in the picture";
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry() == where; }, 2000))
        << "the window came back at " << window.x() << "," << window.y();
}
