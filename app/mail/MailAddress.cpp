/*
 * Validates the user's own e-mail address and filters keystrokes in address fields. F_VerificaMail
 * judges a finished address. KEmailKeyPress decides about one character at a time. KEmailKeyFilter
 * passes every typed character of a key event to KEmailKeyPress and drops the event when any
 * character is refused.
 */
#include "MailAddress.h"

#include "TextTrim.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace HelpZelvanni {

namespace {

// Backspace reaches KEmailKeyPress as character 8.
constexpr QChar kBackspace{8};
constexpr qsizetype kDomainWindow = 100;

// Accepts only lowercase letters, digits and @ . _ - +, so an uppercase letter is refused while
// typing.
bool isAddressCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'@' || u == u'.' ||
           u == u'_' || u == u'-' || u == u'+';
}

bool isControlCharacter(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

} // namespace

int F_ContaCarattere(const QString& text, QChar character) {
    return static_cast<int>(text.count(character));
}

bool F_VerificaMail(const QString& address) {
    const QString a = trimBlanksAndControls(address);
    if (F_ContaCarattere(a, u'@') != 1)
        return false;
    if (a.contains(QStringLiteral("@.")))
        return false;
    if (a.endsWith(u'.'))
        return false;
    // The window starts at the "@" itself, so a dot up to 99 characters after it counts.
    return a.mid(a.indexOf(u'@'), kDomainWindow).contains(u'.');
}

bool KEmailKeyPress(const QString& current, QChar typed) {
    if (typed != kBackspace && !isAddressCharacter(typed))
        return false;
    // The candidate is the field with the character appended at the end, even for backspace. A
    // leading "@" is refused (typing "@" into an empty field), and so is a second "@" (typing "@"
    // after "a@b").
    const QString candidate = current + typed;
    if (F_ContaCarattere(candidate, u'@') > 1)
        return false;
    return !candidate.startsWith(u'@');
}

// The filter is a child of the edit, so it is deleted together with the edit.
KEmailKeyFilter::KEmailKeyFilter(QLineEdit* edit) : QObject(edit), m_edit(edit) {}

bool KEmailKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    // Dialog keys, handled by the window before they become characters; Delete is an editing
    // key, even where the platform gives it the text "\x7f" (X11).
    case Qt::Key_Delete:
        return false;
    case Qt::Key_Backspace:
        return !KEmailKeyPress(m_edit->text(), kBackspace);
    default:
        break;
    }
    // Editing shortcuts pass before the text check, because Ctrl+V and similar keys can carry
    // control characters as their text.
    for (auto shortcut : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                          QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll}) {
        if (key->matches(shortcut))
            return false;
    }
    const QString text = key->text();
    if (text.isEmpty() || std::all_of(text.cbegin(), text.cend(), isControlCharacter))
        return false; // arrows, Home, Ctrl+letter...: not typed characters
    QString current = m_edit->text();
    // A multi-character event, such as one from an input method, is checked cumulatively. One
    // refused character drops the whole event, and returning true consumes it.
    for (QChar c : text) {
        if (!KEmailKeyPress(current, c))
            return true;
        current += c;
    }
    return false;
}

void attachEmailKeyFilter(QLineEdit* edit) {
    edit->installEventFilter(new KEmailKeyFilter(edit));
}

} // namespace HelpZelvanni
