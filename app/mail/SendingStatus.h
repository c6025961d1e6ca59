// What a form shows while it sends: its buttons hidden and a line saying which attempt runs (gone
// before the report comes up), all back as it was however the series ends.
#pragma once

#include "SmtpDelivery.h"

#include <QList>
#include <QPointer>

class QLabel;
class QWidget;

namespace HelpZelvanni {

// The status line a form puts beside its buttons, hidden until a series of attempts runs.
QLabel* newSendingStatusLine(QWidget* parent);

class SendingStatus {
public:
    SendingStatus(QLabel* line, const QList<QWidget*>& buttons);
    ~SendingStatus();
    SendingStatus(const SendingStatus&) = delete;
    SendingStatus& operator=(const SendingStatus&) = delete;

    // For F_InviaMail: shows "Invio in corso... tentativo n di 4" as each attempt starts, and
    // hides the line when the series has ended.
    AttemptStarted onAttempt() const;

private:
    QPointer<QLabel> m_line;
    QList<QPointer<QWidget>> m_buttons;
};

} // namespace HelpZelvanni
