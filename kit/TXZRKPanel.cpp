/*
 * A raised one-pixel panel that, while XColoreAutomatico is on, stops filling its background so
 * its parent's background shows through. The setting is applied again in Loaded and whenever the
 * parent changes. The caption is drawn centred inside the frame.
 */
#include "TXZRKPanel.h"

#include <QEvent>
#include <QPainter>

namespace Kit {

TXZRKPanel::TXZRKPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Opaque first, so that the automatic colour is the one step that makes it transparent.
    setParentBackground(false);
    coloreAutomatico();
}

void TXZRKPanel::Loaded() {
    coloreAutomatico();
}

void TXZRKPanel::setXColoreAutomatico(bool value) {
    m_xColoreAutomatico = value;
    coloreAutomatico();
}

void TXZRKPanel::coloreAutomatico() {
    // Turning the switch off keeps whatever background the panel has.
    if (m_xColoreAutomatico)
        setParentBackground(true);
}

void TXZRKPanel::setColor(const QColor& color) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void TXZRKPanel::setCaption(const QString& caption) {
    m_caption = caption;
    update();
}

void TXZRKPanel::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        coloreAutomatico();
}

void TXZRKPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter p(this);
    // Drawn after the frame, centred in the area inside it; a '&' in the caption underlines the
    // letter after it.
    p.drawText(contentsRect(), Qt::AlignCenter | Qt::TextShowMnemonic, m_caption);
}

} // namespace Kit
