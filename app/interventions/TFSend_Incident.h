// The additional-communication form: a further message to the help desk about an intervention
// it already has open. The intervention's data are shown read-only; title, text, contact data
// and attachments are the user's.
#pragma once

#include "ActiveInterventions.h"
#include "CompanyDataFile.h"
#include "InterventionsContext.h"
#include "Outbox.h"
#include "SmtpDelivery.h"

#include <QDialog>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Kit {
class TKEdit;
class TKLabel;
} // namespace Kit

namespace HelpZelvanni {

class DiscardGuard;

class AttachmentsPanel;

// The intervention the communication is about, as the form shows it read-only.
using InterventionShown = ActiveIntervention;

class TFSend_Incident : public QDialog {
public:
    explicit TFSend_Incident(const InterventionsContext& context, QWidget* parent = nullptr);
    ~TFSend_Incident() override;

    void showIntervention(const InterventionShown& intervention);

    // Loads the contact data and the company identifier from the company-data file and
    // empties the attachments.
    void initform();

    // Delivers the communication (up to four attempts) and reports the outcome; true when sent.
    bool F_InviaMail(const AttemptStarted& onAttempt = {});
    void Button2Click();

    const rSMTP& smtpSettings() const { return m_rSMTP; }
    const DiagnosticLog& diagnosticLog() const { return *m_log; }

private:
    Kit::TKEdit* Edit1 = nullptr;
    Kit::TKEdit* Edit2 = nullptr;
    Kit::TKEdit* Edit3 = nullptr;
    Kit::TKEdit* Edit4 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    Kit::TKEdit* Edit5 = nullptr;
    Kit::TKLabel* KLabel7 = nullptr;
    Kit::TKEdit* KEdit6 = nullptr;
    Kit::TKLabel* KLabel13 = nullptr;
    QPlainTextEdit* Memo3 = nullptr;
    AttachmentsPanel* XPAllegati = nullptr;
    Kit::TKEdit* KEmail = nullptr;
    Kit::TKEdit* KEdit4 = nullptr;
    Kit::TKEdit* KEdit5 = nullptr;
    Kit::TKEdit* KEdit3 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    Kit::TKEdit* KEditg = nullptr;
    QPlainTextEdit* Memo4 = nullptr;
    QLabel* LStatoInvio = nullptr;
    DiscardGuard* m_discardGuard = nullptr;

    CompanyDataFile companyDataFile() const;

    InterventionsContext m_context;
    rSMTP m_rSMTP;
    std::unique_ptr<DiagnosticLog> m_log;
    std::unique_ptr<OutboxSlot> m_outbox; // what this form left in the outbox
};

} // namespace HelpZelvanni
