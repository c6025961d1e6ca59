// The new-request form: the references the company holds for the clicked button, title,
// description, contact data and attachments, checked and sent to the help desk by e-mail.
// Opened for support requests ("RA") by the main window and for offers ("OF") by the offer form.
#pragma once

#include "CompanyDataFile.h"
#include "Outbox.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "SmtpDelivery.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Kit {
class TKEdit;
class TKLabel;
class TXZRKPanel;
} // namespace Kit

namespace HelpZelvanni {

class DiscardGuard;

class ActiveInterventionNotice;
class AttachmentsPanel;

// The company's references for one button; entry i of each list belongs to reference i.
struct rParametri {
    QStringList A_Categoria;
    QStringList A_Riferimento;
    QStringList A_Matricola;
    QStringList A_Descrizione;
    QStringList A_Mac;
    QStringList A_progetto;
    QStringList A_c_name;
};

class TFSend_Mail : public QDialog {
public:
    static const QString kAltro;

    // Files are read from `programFolder`; the delivery settings come from `servers`.
    TFSend_Mail(const QString& programFolder, const ServerConfig& servers, const Services& services,
                QWidget* parent = nullptr);
    ~TFSend_Mail() override;

    QString initform(int a_NumMsg, const QString& a_EmailOggetto, const QString& a_Categoria,
                     const QString& a_Riferimento, const QString& a_CmdInvio,
                     const QString& a_TipoMail);

    // The contact fields as the user left them (contact time, requester, telephone, address).
    ContactData contactData() const;
    // The send button and the two captions of an offer request.
    void setOfferCaptions();

    // Runs by itself when the form is first shown.
    void FormActivate();
    void Refresh_Campi();
    // Send: the seven checks (focus on the field, then Kit::Error), then the delivery series
    // with the buttons hidden; closes with OK once the message went out.
    void Button2Click();
    // Composes the request from the fields and runs the delivery series; true when delivered.
    bool F_InviaMail(const AttemptStarted& onAttempt = {});

    const QString& P_Categoria() const { return m_P_Categoria; }
    const QString& P_Riferimento() const { return m_P_Riferimento; }
    const QString& P_CmdInvio() const { return m_P_CmdInvio; }
    const QString& P_TipoMail() const { return m_P_TipoMail; }
    int RecArr() const { return m_RecArr; }
    const rParametri& references() const { return m_rParametri; }
    const rSMTP& smtpSettings() const { return m_rSMTP; }
    const DiagnosticLog& diagnosticLog() const { return *m_log; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Kit::TKLabel* KLabel7 = nullptr;  // title label
    Kit::TKLabel* KLabel13 = nullptr; // description label
    Kit::TKEdit* KEdit6 = nullptr;    // title
    Kit::TXZRKPanel* Panel1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    Kit::TKEdit* KEditF = nullptr; // reference
    Kit::TKEdit* KEditA = nullptr; // category
    Kit::TKEdit* KEditB = nullptr; // serial number
    Kit::TKEdit* KEditC = nullptr; // product description
    Kit::TKEdit* KEditE = nullptr; // MAC address
    Kit::TKEdit* KEditD = nullptr; // project
    Kit::TKEdit* KEditI = nullptr; // name
    QPlainTextEdit* Memo3 = nullptr;
    AttachmentsPanel* XPAllegati = nullptr;
    Kit::TKEdit* KEmail = nullptr;
    Kit::TKEdit* KEdit4 = nullptr;   // requester
    Kit::TKEdit* KEdit5 = nullptr;   // telephone
    Kit::TKEdit* KEdit3 = nullptr;   // contact-time preference
    QPushButton* Button2 = nullptr;  // send
    QPushButton* Button1 = nullptr;  // "ANNULLA"
    QPushButton* Button3 = nullptr;  // hidden, closes with OK
    Kit::TKEdit* KEditg = nullptr;   // hidden company identifier
    QPlainTextEdit* Memo1 = nullptr; // hidden diagnostic log
    QLabel* LStatoInvio = nullptr;   // which delivery attempt runs, while one does
    ActiveInterventionNotice* m_notice = nullptr;

    QString m_programFolder;
    Services m_services;
    rSMTP m_rSMTP;
    std::unique_ptr<DiagnosticLog> m_log;
    std::unique_ptr<OutboxSlot> m_outbox; // what this form left in the outbox
    rParametri m_rParametri;
    QString m_P_Categoria;
    QString m_P_Riferimento;
    QString m_P_CmdInvio;
    QString m_P_TipoMail;
    int m_RecArr = -1;
    bool m_activated = false;
    DiscardGuard* m_discardGuard = nullptr;
};

} // namespace HelpZelvanni
