#include "ScreenCapture.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace HelpZelvanni {

namespace {

// The screen to grab: the only one, or the one the user picks by name.
QScreen* chooseScreen(QWidget* parent) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() <= 1)
        return QGuiApplication::primaryScreen();
    QStringList names;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        names << QStringLiteral("Schermo %1 (%2 x %3)").arg(i + 1).arg(g.width()).arg(g.height());
    }
    bool ok = false;
    const QString picked =
        QInputDialog::getItem(parent, QStringLiteral("Cattura schermata"),
                              QStringLiteral("Quale schermo?"), names, 0, false, &ok);
    return ok ? screens.value(names.indexOf(picked)) : nullptr;
}

// A short white flash over the grabbed screen: the sign that the picture was taken.
void flash(QScreen* screen) {
    auto* sign = new QLabel;
    sign->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    sign->setAttribute(Qt::WA_DeleteOnClose);
    sign->setAttribute(Qt::WA_TransparentForMouseEvents);
    sign->setStyleSheet(QStringLiteral("background: white; color: black; font-size: 24px;"));
    sign->setAlignment(Qt::AlignCenter);
    sign->setText(QStringLiteral("Schermata acquisita"));
    sign->setWindowOpacity(0.6);
    sign->setGeometry(screen->geometry());
    sign->show();
    QTimer::singleShot(250, sign, &QWidget::close);
}

} // namespace

QImage DesktopScreenCapture::grab(QWidget* parent) {
    QScreen* screen = chooseScreen(parent);
    if (!screen)
        return {};
    // The program's windows step aside for the picture and come back after it: transparent
    // where a compositor honours opacity, and moved beyond every screen where none does.
    QRect desktop;
    for (QScreen* s : QGuiApplication::screens())
        desktop |= s->geometry();
    struct Aside {
        QPointer<QWidget> window;
        QPoint at;
    };
    QList<Aside> aside;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            aside.append({w, w->pos()});
            w->setWindowOpacity(0.0);
            w->move(desktop.right() + 100, desktop.bottom() + 100);
        }
    QApplication::processEvents();
    QThread::msleep(200); // the compositor needs a moment to take them off the screen
    QApplication::processEvents();
    const QImage picture = screen->grabWindow(0).toImage();
    for (const Aside& a : aside)
        if (a.window) {
            a.window->move(a.at);
            a.window->setWindowOpacity(1.0);
        }
    if (!picture.isNull())
        flash(screen);
    return picture;
}

QString DesktopScreenCapture::folder() const {
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                             .filePath(QStringLiteral("schermate"));
    QDir().mkpath(path);
    return path;
}

} // namespace HelpZelvanni
