#include "FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace HelpZelvanni {

namespace {

// Dark outside, light inside: the ring shows on the dark top bars and on white fields alike. It
// reaches into the control so that a control flush with its panel's edge still shows it.
constexpr int kOutside = 1;
constexpr int kWidth = 3;

bool ownsItsFocus(const QWidget* control) {
    // The style and the kit frame a focused text field themselves.
    return qobject_cast<const QLineEdit*>(control) != nullptr;
}

} // namespace

class FocusRingWidget : public QWidget {
public:
    explicit FocusRingWidget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setPen(Qt::white);
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    void resizeEvent(QResizeEvent*) override {
        setMask(QRegion(rect()) - QRegion(rect().adjusted(kWidth, kWidth, -kWidth, -kWidth)));
    }
};

FocusRing::FocusRing(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing() {
    qApp->removeEventFilter(this);
    if (m_ring)
        delete m_ring.data();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Windows (and the platform windows behind them) get focus events of their own.
        auto* control = qobject_cast<QWidget*>(watched);
        if (!control || control->isWindow())
            break;
        const bool byKeyboard = control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        follow(byKeyboard && !ownsItsFocus(control) ? control : nullptr);
        break;
    }
    case QEvent::FocusOut:
    case QEvent::Hide:
        if (watched == m_control)
            follow(nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (watched == m_control)
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget* control) {
    m_control = control;
    if (!control || !control->parentWidget()) {
        if (m_ring)
            m_ring->hide();
        return;
    }
    if (!m_ring)
        m_ring = new FocusRingWidget(control->parentWidget());
    else if (m_ring->parentWidget() != control->parentWidget())
        m_ring->setParent(control->parentWidget());
    place();
}

void FocusRing::place() {
    if (!m_ring || !m_control)
        return;
    m_ring->setGeometry(m_control->geometry().adjusted(-kOutside, -kOutside, kOutside, kOutside));
    m_ring->raise();
    m_ring->show();
}

} // namespace HelpZelvanni
