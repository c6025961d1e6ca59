/*
 * Shows a form's sending state for the length of one series of attempts. The constructor hides the
 * given buttons and shows the line at attempt 1, the callback from onAttempt updates or hides the
 * line, and the destructor clears the line and shows the buttons again. QPointer lets any widget
 * destroyed in the meantime be skipped.
 */
#include "SendingStatus.h"

#include <QLabel>

namespace HelpZelvanni {

QLabel* newSendingStatusLine(QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("LStatoInvio"));
    line->setStyleSheet(QStringLiteral("font-weight: bold;"));
    line->hide();
    return line;
}

SendingStatus::SendingStatus(QLabel* line, const QList<QWidget*>& buttons) : m_line(line) {
    for (QWidget* b : buttons) {
        m_buttons << b;
        b->hide();
    }
    m_line->setText(sendingStatusText(1, kDeliveryAttempts));
    m_line->show();
}

SendingStatus::~SendingStatus() {
    if (m_line) {
        m_line->hide();
        m_line->clear();
    }
    for (const QPointer<QWidget>& b : m_buttons)
        if (b)
            b->show();
}

AttemptStarted SendingStatus::onAttempt() const {
    // Captures the line's QPointer by value, so the callback still works, or does nothing, after
    // this object is gone; attempt 0 hides and clears.
    return [line = m_line](int attempt, int attempts) {
        if (!line)
            return;
        if (attempt == 0) {
            line->hide();
            line->clear();
            return;
        }
        line->setText(sendingStatusText(attempt, attempts));
    };
}

} // namespace HelpZelvanni
