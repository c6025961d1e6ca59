/*
 * Draws and runs a push button without the platform's button class. The caption's '&' letter
 * becomes a window shortcut that event() turns into a click; the mouse, Enter, Return and Space
 * also call Click, which forwards to the handler when one is set. Painting reads two flags kept by
 * the mouse events, m_mouseInControl (hover) and m_mouseGiu (left button down). It shows the
 * pressed look only while both are set, shifting the outline, caption and focus frame by one
 * pixel.
 */
#include "TKPulsante.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPointer>
#include <QShortcutEvent>
#include <QStyleOptionFocusRect>

namespace Kit {

TKPulsante::TKPulsante(QWidget* parent) : QWidget(parent) {
    setGeometry(0, 0, 85, 25);
    setTabStop(true);
    setAttribute(Qt::WA_Hover);
}

TKPulsante::~TKPulsante() = default;

void TKPulsante::setCaption(const QString& caption) {
    m_caption = caption;
    // The old accelerator is released so a changed caption stops answering it; a caption with no
    // '&', such as "Salva", leaves the id at 0 with no shortcut.
    if (m_shortcutId != 0)
        releaseShortcut(m_shortcutId);
    m_shortcutId = 0;
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    if (!mnemonic.isEmpty())
        m_shortcutId = grabShortcut(mnemonic);
    update();
}

void TKPulsante::Click() {
    if (m_onClick)
        m_onClick(this);
}

QColor TKPulsante::outlineColor(const QColor& parentColor) {
    // The match is exact on RGB: a parent of (192,192,192) gets a black outline, while one of
    // (193,192,192) gets a silver one.
    return parentColor.rgb() == QColor(192, 192, 192).rgb() ? QColor(Qt::black)
                                                            : QColor(192, 192, 192);
}

QColor TKPulsante::faceColor() const {
    const QWidget* source = parentWidget() ? parentWidget() : this;
    return source->palette().color(source->backgroundRole());
}

void TKPulsante::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    const QColor face = faceColor();
    const int w = width();
    const int h = height();
    p.fillRect(0, 0, w, h, face);

    // Drawn as the platform's rectangle: from (left, top) up to, not including, (right, bottom).
    const auto rounded = [&](int l, int t, int r, int b, int penWidth) {
        QPen pen(outlineColor(face));
        pen.setWidth(penWidth);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // For an 85×25 button, rounded(1, 1, 84, 24) draws an 82×22 rectangle at (1,1) with
        // 7.5-pixel corners.
        p.drawRoundedRect(QRectF(l, t, r - l - 1, b - t - 1), 7.5, 7.5);
    };
    const bool pressed = m_mouseGiu && m_mouseInControl;
    // The pressed look draws the outline twice, inset by 2, at widths 2 and 1; hover alone
    // thickens it to 2.
    if (pressed) {
        rounded(2, 2, w - 1, h - 1, 2);
        rounded(2, 2, w - 1, h - 1, 1);
    } else {
        rounded(1, 1, w - 1, h - 1, m_mouseInControl ? 2 : 1);
    }

    QRect r(0, 0, w, h);
    if (pressed)
        r.translate(1, 1);
    const int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
    if (isEnabled()) {
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, flags, m_caption);
    } else {
        // Disabled text is drawn in Light one pixel down and right, then in Dark on top, for an
        // engraved look.
        p.setPen(palette().color(QPalette::Light));
        p.drawText(r.translated(1, 1), flags, m_caption);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(r, flags, m_caption);
    }

    if (hasFocus() && isEnabled()) {
        const QFontMetrics fm(font());
        // The focus frame hugs the caption. With h 25, font height 15, w 85 and a 40-pixel
        // caption, v is 3 and hIns is 20, giving the rectangle (20,3) to (64,21). The '&' signs
        // are removed because they are not drawn.
        const int v = (h - fm.height()) / 2 - 2;
        const int hIns =
            (w - fm.horizontalAdvance(QString(m_caption).remove(QLatin1Char('&')))) / 2 - 2;
        QRect focus(QPoint(hIns, v), QPoint(w - hIns - 1, h - v - 1));
        if (pressed)
            focus.translate(1, 1);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = focus;
        option.backgroundColor = face;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

bool TKPulsante::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        auto* se = static_cast<QShortcutEvent*>(event);
        // Only this button's own accelerator is consumed, and only while the button is enabled;
        // other shortcuts go to the base handling.
        if (se->shortcutId() == m_shortcutId && isEnabled()) {
            Click();
            return true;
        }
    }
    return QWidget::event(event);
}

void TKPulsante::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (isEnabled()) {
        m_mouseInControl = true;
        repaint();
    }
}

void TKPulsante::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_mouseInControl = false;
    update();
}

void TKPulsante::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_mouseGiu = true;
        // The base handler is not called; a press also takes the focus so that the frame is drawn.
        setFocus(Qt::MouseFocusReason);
        repaint();
    }
}

void TKPulsante::mouseReleaseEvent(QMouseEvent* event) {
    m_mouseGiu = false;
    const QPoint pos = event->position().toPoint();
    // The click handler may close the form and delete the button.
    const QPointer<TKPulsante> alive(this);
    // The click depends only on where the release falls, not on m_mouseGiu.
    if (pos.x() >= 0 && pos.x() < width() && pos.y() >= 0 && pos.y() < height())
        Click();
    if (alive)
        repaint();
}

void TKPulsante::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // Accepted so the key does not travel on to the parent.
        event->accept();
        Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TKPulsante::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void TKPulsante::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void TKPulsante::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::EnabledChange)
        update();
}

} // namespace Kit
