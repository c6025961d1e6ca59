/*
 * Builds on TKCustomEdit as a date edit: a format string chosen from DateSettings by m_formato, a
 * key filter that lets through only digits, the separator and non-printing keys, and on a real
 * focus-out the text is completed, converted to a date and rewritten in that format. Search keys
 * and double clicks open the date dialog, and while unfocused and not left-aligned the edit paints
 * its own text.
 */
#include "TDataEdit.h"

#include "DateSettings.h"
#include "FrameworkForms.h"
#include "KitSettings.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>

namespace Kit {

// The edit starts with today's date in DateSettings' default format and a width of 70.
TDataEdit::TDataEdit(QWidget* parent) : TKCustomEdit(parent) {
    buildFormat();
    setText(dateSettings().toString(dateSettings().Today()));
    resize(70, height());
}

// m_sFormato is rebuilt only here, from the constructor and from setFormato, so later changes to
// DateSettings reach an edit only on its next setFormato.
void TDataEdit::buildFormat() {
    const DateSettings& ds = dateSettings();
    switch (m_formato) {
    case TDataEditFormat::deDefault:
        m_sFormato = ds.ShortDateFormat;
        break;
    case TDataEditFormat::deCorto:
        m_sFormato = ds.shortYearFormat();
        break;
    case TDataEditFormat::deLungo:
        m_sFormato = ds.longFormat();
        break;
    }
}

void TDataEdit::setFormato(TDataEditFormat value) {
    m_formato = value;
    buildFormat();
    // The guard calls update() when the scope ends, including when toDate throws, so the edit
    // repaints either way.
    struct Repaint {
        QWidget* w;
        ~Repaint() { w->update(); }
    } repaint{this};
    setText(dateSettings().toString(dateSettings().toDate(text()), m_sFormato));
}

void TDataEdit::setAlignment(Qt::Alignment value) {
    m_alignment = value;
    QLineEdit::setAlignment(value);
    update();
}

// With AccettaNulla off, an empty text goes to toDate like any other text.
QDate TDataEdit::AsDateTime() const {
    if (text().isEmpty() && m_accettaNulla)
        return {};
    return dateSettings().toDate(text());
}

// With '/' as separator, "2503" becomes "25/03", "250324" becomes "25/03/24" and "25032024"
// becomes "25/03/2024"; "25/3", "12345" and "" come back unchanged.
QString TDataEdit::completa(const QString& text, QChar separator) {
    const auto n = text.size();
    if (text.contains(separator) || (n != 4 && n != 6 && n != 8))
        return text;
    QString out = text.left(2) + separator + text.mid(2, 2);
    if (n > 4)
        out += separator + text.mid(4, 4);
    return out;
}

void TDataEdit::keyPress(QKeyEvent* event) {
    const QString typed = event->text();
    if (typed.size() == 1) {
        const char16_t c = typed.front().unicode();
        const bool digit = c >= u'0' && c <= u'9';
        // A single printable Latin-1 character that is neither a digit nor the separator is
        // swallowed with a beep; control codes such as Backspace (8), characters above 255 and
        // events with empty or longer text go on to the base class.
        if (c >= 32 && c <= 255 && !digit && typed.front() != dateSettings().DateSeparator) {
            event->accept();
            messageBeep();
            return;
        }
    }
    TKCustomEdit::keyPress(event);
}

void TDataEdit::focusInEvent(QFocusEvent* event) {
    // m_focused is set only on a real entry, not when focus comes back from another window.
    if (!isEntered())
        m_focused = true;
    TKCustomEdit::focusInEvent(event);
}

void TDataEdit::focusOutEvent(QFocusEvent* event) {
    // A switch to another window or popup skips validation, so an unfinished date survives it.
    if (windowSwitch(event)) {
        TKCustomEdit::focusOutEvent(event);
        return;
    }
    // Only an empty text with AccettaNulla on skips the check.
    if (!text().isEmpty() || !m_accettaNulla) {
        const DateSettings& ds = dateSettings();
        try {
            const QDate date = ds.toDate(completa(text(), ds.DateSeparator));
            setText(ds.toString(date, m_sFormato));
        } catch (...) {
            // The edit keeps the focus with its text selected, and the error is shown.
            selectAll();
            setFocus(Qt::OtherFocusReason);
            // After the rethrow the base focus-out is not reached, so exitEdit does not run and
            // m_focused stays true.
            throw;
        }
    }
    m_focused = false;
    TKCustomEdit::focusOutEvent(event);
}

void TDataEdit::EseguiRicercaData() {
    const DateSettings& ds = dateSettings();
    QDate date = ds.Today();
    // Text that is no date falls back to today instead of failing the search.
    if (!text().isEmpty()) {
        try {
            date = ds.toDate(text());
        } catch (...) {
            date = ds.Today();
        }
    }
    // On a false return the text is left as it was.
    if (!TfkdlgData::Esegui(this, date))
        return;
    setText(ds.toString(date));
    // Rewrites the dialog's date, which ds.toString put in the default format, in the edit's own
    // format.
    setFormato(m_formato);
}

void TDataEdit::paintEvent(QPaintEvent* event) {
    // Left alignment or focus: the base edit draws as usual.
    if ((m_alignment & Qt::AlignHorizontal_Mask) == Qt::AlignLeft || hasFocus()) {
        TKCustomEdit::paintEvent(event);
        return;
    }
    // Aligned text drawn by the edit itself while it does not have the focus.
    QPainter p(this);
    p.setFont(font());
    QRect r = rect();
    int border = 0;
    // The frame is a one-pixel outline, so the fill area shrinks by one on each side and text
    // offsets start at 2.
    if (hasFrame()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
        border = 2;
    }
    p.fillRect(r, Color());
    QString shown = displayText();
    const int left = border + textMargins().left();
    const int top = border + textMargins().top();
    const int width = p.fontMetrics().horizontalAdvance(shown);
    int x = left;
    // With a frame, a 70-pixel edit and no margins, r.right() is 68 and left is 2, so a 40-pixel
    // text starts at 69 - 40 - 2 = 27; centring uses the full width, (70 - 40) / 2 = 15.
    if (m_alignment & Qt::AlignRight)
        x = r.right() + 1 - width - left;
    else if (m_alignment & Qt::AlignHCenter)
        x = (rect().width() - width) / 2;
    p.setClipRect(r);
    p.setPen(palette().color(QPalette::Text));
    const int textHeight = p.fontMetrics().height();
    // The text rectangle is centred vertically but never starts above the top margin; its width is
    // one pixel wider than the measured text.
    p.drawText(QRect(x, qMax(top, (rect().height() - textHeight) / 2), width + 1, textHeight),
               Qt::AlignLeft | Qt::AlignVCenter, shown);
}

} // namespace Kit
