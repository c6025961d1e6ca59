// Asks before a form holding typed text is closed by Escape or by its close box, so a slip of the
// hand does not lose what the user wrote; a form as the program filled it closes at once.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QDialog;

namespace HelpZelvanni {

class IMessages;

class DiscardGuard : public QObject {
public:
    // Watches `dialog` (and is owned by it).
    DiscardGuard(QDialog* dialog, IMessages& messages);

    // Takes the texts of the editable fields as they are now as the program's own filling:
    // call it once the form is filled.
    void remember();

    // True when an editable field holds text other than what remember() saw.
    bool hasTypedText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QObject*, QString> currentTexts() const;
    bool mayDiscard();

    QDialog* m_dialog;
    IMessages& m_messages;
    QHash<QObject*, QString> m_remembered;
};

} // namespace HelpZelvanni
