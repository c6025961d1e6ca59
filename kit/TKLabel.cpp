/*
 * Makes a label transparent on its parent and, when link styling is on in the kit settings and it
 * has a maintenance action, a maintenance entry or a click handler, turns it into a clickable
 * link. Loaded copies the link from the focus control, which must be a kit edit, then applies the
 * link colour, font style, cursor and a default hint. Hover swaps between the link and hover font
 * styles, guarded by m_mouseInControl. A left release inside the label runs the click handler and
 * then the maintenance.
 */
#include "TKLabel.h"

#include "KitSettings.h"
#include "TKCustomEdit.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPointer>

namespace Kit {

const QString TKLabel::kHintManutenzione =
    QStringLiteral("Manutenzione (Ctrl+W)|Esegue la manutenzione dell'archivio associato al campo");

TKLabel::TKLabel(QWidget* parent) : TKLabel(QString(), parent) {}

TKLabel::TKLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    // Opaque first, so that the automatic colour is what makes the label transparent.
    setAutoFillBackground(true);
    coloreAutomatico();
}

void TKLabel::setXColoreAutomatico(bool value) {
    m_xColoreAutomatico = value;
    coloreAutomatico();
}

void TKLabel::coloreAutomatico() {
    // Turning the switch off leaves the label as it is.
    if (m_xColoreAutomatico)
        setAutoFillBackground(false);
}

void TKLabel::setFocusControl(QWidget* control) {
    m_focusControl = control;
    setBuddy(control);
}

void TKLabel::setHint(const QString& hint) {
    m_hint = hint;
    setShowHint(m_showHint);
}

void TKLabel::setShowHint(bool value) {
    m_showHint = value;
    // Only the text before the first '|' is shown, so "Manutenzione (Ctrl+W)|Esegue..." gives
    // "Manutenzione (Ctrl+W)"; turning it off clears the tooltip while the full hint stays stored.
    setToolTip(value ? m_hint.section(QLatin1Char('|'), 0, 0) : QString());
}

bool TKLabel::isLink() const {
    return settings().LinkStyleEnabled &&
           (m_manutenzione || !m_manutenzioneS.isEmpty() || static_cast<bool>(m_onClick));
}

void TKLabel::copiaLink() {
    // Cleared first, so a label whose focus control is missing or is not a kit edit ends up with
    // no maintenance link.
    m_manutenzione = nullptr;
    m_manutenzioneS.clear();
    if (auto* edit = qobject_cast<QLineEdit*>(m_focusControl.data())) {
        if (auto* kit = dynamic_cast<TKCustomEdit*>(edit)) {
            m_manutenzione = kit->Manutenzione();
            m_manutenzioneS = kit->ManutenzioneS();
        }
    }
}

void TKLabel::applyStyle(int styles) {
    QFont f = font();
    applyFontStyle(f, FontStyles::fromInt(styles));
    setFont(f);
}

void TKLabel::Loaded() {
    // Reset so that the first hover after loading applies the hover style.
    m_mouseInControl = false;
    copiaLink();
    coloreAutomatico();
    if (!isLink())
        return;
    const auto& s = settings();
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, s.LinkColor);
    setPalette(pal);
    applyStyle(s.LinkStyle.toInt());
    setCursor(s.LinkCursor);
    // A hint the form set is kept; only an empty one takes the maintenance text.
    if (m_hint.isEmpty())
        m_hint = kHintManutenzione;
    setShowHint(true);
}

void TKLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange)
        coloreAutomatico();
}

void TKLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    if (isEnabled() && isLink() && !m_mouseInControl) {
        applyStyle(settings().LinkHoverStyle.toInt());
        m_mouseInControl = true;
    }
}

void TKLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (isEnabled() && isLink() && m_mouseInControl) {
        applyStyle(settings().LinkStyle.toInt());
        m_mouseInControl = false;
    }
}

void TKLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

void TKLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    const bool wasPressed = m_pressed;
    m_pressed = false;
    if (wasPressed && inside && m_onClick) {
        // The click handler may close the form and delete the label.
        const QPointer<TKLabel> alive(this);
        m_onClick(this);
        if (!alive)
            return;
    }
    // The link is read again after the handler, which may have changed the focus control's
    // maintenance; with only a click handler, neither branch below runs.
    copiaLink();
    if (!isLink() || !inside)
        return;
    // An action wins over a menu entry name; the entry receives the focus control's text when that
    // control is a line edit, and an empty value otherwise.
    if (m_manutenzione) {
        m_manutenzione->trigger();
    } else if (!m_manutenzioneS.isEmpty()) {
        QString valore;
        if (auto* edit = qobject_cast<QLineEdit*>(m_focusControl.data()))
            valore = edit->text();
        eseguiSceltaMenu(m_manutenzioneS, valore);
    }
}

} // namespace Kit
