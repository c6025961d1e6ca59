// Building blocks the request forms share: their labels, the red mark of a required field, the
// kit edits and the buttons of their bottom bars.
#pragma once

#include <QColor>
#include <QString>
#include <initializer_list>
#include <utility>

class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace Kit {
class TKEdit;
class TKLabel;
class TXZRKPanel;
} // namespace Kit

namespace HelpZelvanni::FormParts {

// The forms' own font: Tahoma, 11 pixels (a look-alike where Tahoma is not installed).
void applyFormFont(QWidget* form);

// A 13-pixel bold label, right-aligned.
Kit::TKLabel* label(QWidget* parent, const QString& caption);
// The 16-pixel bold red "*" beside a required field's label.
Kit::TKLabel* requiredMark(QWidget* parent);
// A kit edit with its loading done; read-only edits get the kit's read-only look.
Kit::TKEdit* edit(QWidget* parent, const char* name, bool readOnly = false);
// A panel with its designed colour (shown only where the kit does not paint the parent's).
Kit::TXZRKPanel* panel(QWidget* parent, const char* name, const QColor& colour);
// A push button that Return in an edit does not press.
QPushButton* button(QWidget* parent, const char* name, const QString& caption);

// Gives each control the name of the member that holds it, so tests and tools find it by its
// object name.
void nameControls(std::initializer_list<std::pair<QObject*, const char*>> controls);

// A check of a form failed: the focus goes to the field, the message to the error box.
[[noreturn]] void refuse(QWidget* field, const QString& message);

// The checks of the contact fields that every request form runs after its own, in this order:
// requester, telephone, sender address (empty, more than one address, refused by the rule).
void checkContactFields(QLineEdit* requester, QLineEdit* telephone, QLineEdit* email);

} // namespace HelpZelvanni::FormParts
