/*
 * Creates the request forms' labels, required marks, kit edits, panels and push buttons on a given
 * parent, and holds the contact-field checks the forms share. Each factory sets the control's look
 * or object name and returns it, owned by the parent. The kit controls get Loaded() as their last
 * step. A failed check goes through refuse(), which moves the focus and throws, so
 * checkContactFields stops at the first failing field and the caller handles the error.
 */
#include "FormParts.h"

#include "KitError.h"
#include "MailAddress.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"
#include "TXZRKPanel.h"

#include <QLineEdit>
#include <QPushButton>

namespace HelpZelvanni::FormParts {
namespace {

// Copies the widget's current font, so a family set on the form by applyFormFont carries over, and
// changes only the pixel size and weight.
QFont pixelFont(const QWidget* w, int pixels, bool bold) {
    QFont f = w->font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

// Set on the form itself, so every child without a font of its own inherits it.
void applyFormFont(QWidget* form) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    form->setFont(f);
}

Kit::TKLabel* label(QWidget* parent, const QString& caption) {
    auto* l = new Kit::TKLabel(caption, parent);
    // The font comes from the parent, not the new label, so a label takes the form's family.
    l->setFont(pixelFont(parent, 13, true));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->Loaded();
    return l;
}

Kit::TKLabel* requiredMark(QWidget* parent) {
    auto* l = new Kit::TKLabel(QStringLiteral("*"), parent);
    l->setFont(pixelFont(parent, 16, true));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    l->setPalette(p);
    l->Loaded();
    return l;
}

// The object name is what control() in FindControl.h looks the edit up by.
Kit::TKEdit* edit(QWidget* parent, const char* name, bool readOnly) {
    auto* e = new Kit::TKEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(readOnly);
    e->Loaded();
    return e;
}

Kit::TXZRKPanel* panel(QWidget* parent, const char* name, const QColor& colour) {
    auto* p = new Kit::TXZRKPanel(parent);
    p->setObjectName(QLatin1String(name));
    p->setColor(colour);
    p->Loaded();
    return p;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // With both flags off, Return pressed in an edit never presses this button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

void nameControls(std::initializer_list<std::pair<QObject*, const char*>> controls) {
    // Pairs are applied in order; giving one name twice leaves two objects with it.
    for (const auto& [control, name] : controls)
        control->setObjectName(QLatin1String(name));
}

void refuse(QWidget* field, const QString& message) {
    // The focus moves before the throw because the caller's code after the check never runs.
    field->setFocus();
    throw Kit::Error(message);
}

void checkContactFields(QLineEdit* requester, QLineEdit* telephone, QLineEdit* email) {
    // Blanks count as content: only a field without a single character is empty.
    if (requester->text().isEmpty())
        refuse(requester, QStringLiteral("Richiesto da Obbligatorio"));
    if (telephone->text().isEmpty())
        refuse(telephone, QStringLiteral("Campo Recapito telefonico Obbligatorio"));
    const QString address = email->text();
    if (address.isEmpty())
        refuse(email, QStringLiteral("Indirizzo Mail Mitttente Obbligatorio"));
    // A ';' is refused before F_VerificaMail runs, so a list of addresses gets its own message.
    if (address.contains(QLatin1Char(';')))
        refuse(email, QStringLiteral("è possibile Specificare solo un indirizzo mail "));
    if (!F_VerificaMail(address))
        refuse(email, QStringLiteral("Indirizzo Mail non Valido  "));
}

} // namespace HelpZelvanni::FormParts
