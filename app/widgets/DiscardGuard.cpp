/*
 * Installs itself as an event filter on its dialog and compares the texts of the dialog's editable
 * line, plain-text and rich-text fields with a snapshot keyed by widget. A close event or a plain
 * Escape is let through at once when nothing differs, and otherwise only after IMessages confirms.
 * remember() must be called after the program fills the form; before that the snapshot is empty,
 * and any non-empty editable field counts as typed.
 */
#include "DiscardGuard.h"

#include "Seams.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace HelpZelvanni {

namespace {
const QString kQuestion = QStringLiteral("Annullare? Il testo inserito andrà perso.");
} // namespace

DiscardGuard::DiscardGuard(QDialog* dialog, IMessages& messages)
    : QObject(dialog), m_dialog(dialog), m_messages(messages) {
    dialog->installEventFilter(this);
}

QHash<QObject*, QString> DiscardGuard::currentTexts() const {
    QHash<QObject*, QString> texts;
    // Read-only fields are left out, since the user cannot type in them.
    for (QLineEdit* e : m_dialog->findChildren<QLineEdit*>())
        if (!e->isReadOnly())
            texts.insert(e, e->text());
    for (QPlainTextEdit* e : m_dialog->findChildren<QPlainTextEdit*>())
        if (!e->isReadOnly())
            texts.insert(e, e->toPlainText());
    for (QTextEdit* e : m_dialog->findChildren<QTextEdit*>())
        if (!e->isReadOnly())
            texts.insert(e, e->toPlainText());
    return texts;
}

void DiscardGuard::remember() {
    m_remembered = currentTexts();
}

bool DiscardGuard::hasTypedText() const {
    const QHash<QObject*, QString> now = currentTexts();
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (it.value() != m_remembered.value(it.key()))
            return true;
    return false;
}

bool DiscardGuard::mayDiscard() {
    // The question is asked only when typed text exists.
    return !hasTypedText() || m_messages.confirm(m_dialog, kQuestion);
}

bool DiscardGuard::eventFilter(QObject* watched, QEvent* event) {
    // Events for a hidden dialog pass through untouched.
    if (watched != m_dialog || !m_dialog->isVisible())
        return false;
    if (event->type() == QEvent::Close && !mayDiscard()) {
        // Ignoring the event keeps the window open, and returning true keeps the dialog's own
        // close handling from running.
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape is checked on its own because a dialog handles it by rejecting itself, which
        // hides it without a close event; Escape with any modifier is not guarded.
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        if (escape && !mayDiscard())
            return true; // the form stays, the key is used up
    }
    return false;
}

} // namespace HelpZelvanni
