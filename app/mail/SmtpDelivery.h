// Delivery of one request message over SMTP with STARTTLS, and the series of attempts that a
// request form runs when the user presses send.
#pragma once

#include "MailWire.h"
#include "RequestMessage.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>

class QPlainTextEdit;
class QWidget;

namespace HelpZelvanni {

class IMessages;
class OutboxSlot;
struct ServerConfig;

// Attempts in one series of deliveries.
inline constexpr int kDeliveryAttempts = 4;

// Delivery settings that every request form keeps, filled when the form is created.
struct rSMTP {
    QString Oggetto;
    QString Messaggio;
    QString Host;
    QString User; // the help-desk mailbox is the account
    QString Password;
    QString UserDescr;
    QString FromAddress;
    QString ToAddress;
    QString CcAddress;
    qint32 Porta = 587;
    QString Sicurezza;
    QString CaFile; // CA certificate of a private server; empty: the system's trust store
    int ConnectTimeoutMs = 10000; // per attempt: connection, greeting, STARTTLS and login
};

// The record as a request form fills it at creation, from the program's Server.ini.
rSMTP newSmtpSettings(const ServerConfig& servers);

// The diagnostic lines of a delivery: kept for inspection and mirrored into the form's hidden
// memo, never shown and never stored. Safe to feed from the delivery thread; the memo must
// outlive the delivery.
class DiagnosticLog {
public:
    explicit DiagnosticLog(QPlainTextEdit* hiddenMemo = nullptr) : m_memo(hiddenMemo) {}
    void clear();
    void append(const QString& line);
    QStringList lines() const;

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QPlainTextEdit* m_memo;
};

// One delivery attempt with its own connection: STARTTLS required, TLS 1.2 or newer, the
// server's certificate verified, login with the account of `settings`. Attachments that no
// longer exist are left out. Returns the error text, empty on success; never throws.
QString F_InviaSMTP(const SmtpMessage& message, const rSMTP& settings, DiagnosticLog* log);

// One attempt with already rendered bytes; `missingAttachments` are named in the log.
QString sendMail(const WireMail& mail, const rSMTP& settings, DiagnosticLog* log,
                 const QStringList& missingAttachments = {});

// Told on the user-interface thread as each attempt of the series starts (attempt 1 to 4), and
// with attempt 0 once the series has ended, before its report comes up.
using AttemptStarted = std::function<void(int attempt, int attempts)>;

// What a form shows while an attempt runs: "Invio in corso... tentativo 2 di 4".
QString sendingStatusText(int attempt, int attempts);

// Up to four attempts with no pause, run off the user-interface thread while the window keeps
// painting; then exactly one message box: `successText` or `failureText`. True when delivered.
// `attemptsRun`, when given, receives how many attempts were made. With `keep`, a message that
// was not accepted is kept in the outbox (and the report says so), one that was replaces
// nothing left behind by an earlier send from the same form. `onAttempt`, when given, is called
// as each attempt starts and once more, with 0, when the series has ended.
bool F_InviaMail(const SmtpMessage& message, const rSMTP& settings, DiagnosticLog* log,
                 IMessages& messages, QWidget* parent, const QString& successText,
                 const QString& failureText, int* attemptsRun = nullptr, OutboxSlot* keep = nullptr,
                 const AttemptStarted& onAttempt = {});

} // namespace HelpZelvanni
