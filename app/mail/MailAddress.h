// The rule for the user's own e-mail address and the key filter of address fields.
#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace HelpZelvanni {

// Occurrences of `character` in `text`.
int F_ContaCarattere(const QString& text, QChar character);

// True when the address (blanks and control characters around it ignored) has exactly one "@",
// no "@.", does not end with "." and has a "." within the 100 characters that start at the "@".
bool F_VerificaMail(const QString& address);

// The key filter as a pure decision: true when `typed` may be added to a field holding
// `current`. Backspace is '\b'.
bool KEmailKeyPress(const QString& current, QChar typed);

// Applies KEmailKeyPress to the characters typed into a line edit; refused characters are
// dropped silently. Keys that are not typed characters (navigation, Tab, Return, Escape and the
// editing shortcuts) pass untouched.
class KEmailKeyFilter : public QObject {
public:
    explicit KEmailKeyFilter(QLineEdit* edit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
};

// Installs the filter on `edit` (owned by it).
void attachEmailKeyFilter(QLineEdit* edit);

} // namespace HelpZelvanni
