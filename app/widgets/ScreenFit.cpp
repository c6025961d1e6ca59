#include "ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace HelpZelvanni {

namespace {

const char* const kContentName = "ScreenFitContent";

QWidget* contentOf(QWidget& window) {
    return window.findChild<QWidget*>(QLatin1String(kContentName));
}

// The window's controls, its layout with them, into a scroll area filling the window. The
// content is made a child of the window first, so that the Tab order stays as it was.
void wrap(QWidget& window) {
    const QSize size = window.size();
    auto* content = new QWidget(&window);
    content->setObjectName(QLatin1String(kContentName));
    const QObjectList children = window.children();
    if (QLayout* layout = window.layout())
        content->setLayout(layout);
    for (QObject* child : children) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w == content || w->isWindow() || w->parentWidget() != &window)
            continue;
        const bool shown = !w->isHidden();
        const QRect geometry = w->geometry();
        w->setParent(content);
        w->setGeometry(geometry);
        w->setVisible(shown);
    }
    // Controls placed by hand need the room they were placed in; a layout asks for its own.
    if (!content->layout())
        content->setMinimumSize(size);

    auto* scroll = new QScrollArea(&window);
    scroll->setObjectName(QStringLiteral("ScreenFitScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the window's own background shows through
    scroll->viewport()->setAutoFillBackground(false);
    auto* frame = new QVBoxLayout(&window);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(scroll);
    scroll->show();
}

} // namespace

ScreenFit::ScreenFit(QObject* parent) : ScreenFit(QSize(), parent) {}

ScreenFit::ScreenFit(QSize available, QObject* parent) : QObject(parent), m_available(available) {
    qApp->installEventFilter(this);
}

ScreenFit::~ScreenFit() {
    qApp->removeEventFilter(this);
}

void ScreenFit::fit(QWidget& window, QSize available) {
    QWidget* content = contentOf(window);
    // A window that fixes its size again after it was fitted (the main window grows when its
    // categories appear) hands that size to its content.
    const bool fixedAgain =
        content && window.maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (fixedAgain && !content->layout())
        content->setMinimumSize(window.minimumSize());
    const QSize wanted = fixedAgain ? window.minimumSize() : window.size();
    if (!content && wanted.width() <= available.width() && wanted.height() <= available.height())
        return;
    if (!content)
        wrap(window);
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    window.resize(wanted.boundedTo(available));
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || window->windowType() == Qt::Popup ||
        window->windowType() == Qt::ToolTip)
        return false;
    if (type == QEvent::Show || contentOf(*window))
        fit(*window, availableFor(*window));
    return false;
}

QSize ScreenFit::availableFor(const QWidget& window) const {
    if (!m_available.isEmpty())
        return m_available;
    const QScreen* screen = window.screen();
    if (!screen)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The title bar and borders take their part of the screen.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    return screen->availableGeometry().size() - frame;
}

} // namespace HelpZelvanni
