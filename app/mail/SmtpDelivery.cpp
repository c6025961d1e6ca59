/*
 * Sends rendered messages over SMTP and runs the series of attempts behind a form's send button.
 * newSmtpSettings fills the settings record from the server configuration. F_InviaSMTP renders a
 * message and makes one attempt. sendMail turns the rendered mail and settings into an SmtpAttempt
 * for transfers(), feeding both the DiagnosticLog and a Diagnostics record. F_InviaMail renders
 * once, repeats sendMail off the user-interface thread, then shows one report and lets the outbox
 * slot settle the message.
 */
#include "SmtpDelivery.h"

#include "BlockingCall.h"
#include "Diagnostics.h"
#include "MailLog.h"
#include "MimeText.h"
#include "Outbox.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "Transfers.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <optional>

// Only info and higher are on by default, so the per-attempt qCDebug lines appear only when
// logging rules enable debug for "hz.mail".
Q_LOGGING_CATEGORY(lcMail, "hz.mail", QtInfoMsg)

namespace HelpZelvanni {

rSMTP newSmtpSettings(const ServerConfig& servers) {
    rSMTP s;
    s.Host = servers.smtpHost;
    s.User = servers.helpDeskMailbox;
    s.Password = QStringLiteral("Kep51903-1977");
    s.UserDescr = QStringLiteral("Invio Richiesta Assistenza");
    s.FromAddress = servers.helpDeskMailbox;
    s.Porta = servers.smtpPort;
    s.Sicurezza = QStringLiteral("TLS");
    s.CaFile = servers.smtpCaFile;
    s.ConnectTimeoutMs = servers.smtpConnectTimeoutMs;
    return s;
}

void DiagnosticLog::clear() {
    // The lines change under the mutex; the memo is updated by a queued call, so it runs on the
    // memo's own thread in posting order.
    std::lock_guard lock(m_mutex);
    m_lines.clear();
    if (m_memo)
        QMetaObject::invokeMethod(
            m_memo, [memo = m_memo] { memo->clear(); }, Qt::QueuedConnection);
}

void DiagnosticLog::append(const QString& line) {
    std::lock_guard lock(m_mutex);
    m_lines << line;
    if (m_memo)
        QMetaObject::invokeMethod(
            m_memo, [memo = m_memo, line] { memo->appendPlainText(line); }, Qt::QueuedConnection);
}

// Returns a copy taken under the lock.
QStringList DiagnosticLog::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QString F_InviaSMTP(const SmtpMessage& message, const rSMTP& settings, DiagnosticLog* log) {
    QStringList missing;
    const WireMail mail = renderMail(message, QDateTime::currentDateTime(), &missing);
    return sendMail(mail, settings, log, missing);
}

QString sendMail(const WireMail& mail, const rSMTP& settings, DiagnosticLog* log,
                 const QStringList& missingAttachments) {
    try {
        // Each attempt starts the log afresh, so after a series it holds only the last attempt's
        // lines.
        if (log)
            log->clear();
        const Diagnostics::Entry record = Diagnostics::run().begin(
            Diagnostics::Section::Mail, QStringLiteral("Invio a %1:%2 di \"%3\"")
                                            .arg(settings.Host)
                                            .arg(settings.Porta)
                                            .arg(mail.subject));
        for (const QString& path : missingAttachments) {
            if (log)
                log->append(QStringLiteral("IdSMTP1Status AStatusText:=allegato non trovato ") +
                            path);
            record.add(QStringLiteral("allegato non trovato: ") + path);
        }
        SmtpAttempt attempt;
        attempt.message = mail.bytes;
        // Envelope addresses go through cleanAddress; the rendered bytes keep the headers as they
        // are.
        attempt.envelopeFrom = cleanAddress(mail.envelopeFrom);
        for (const QString& to : mail.envelopeTo)
            attempt.envelopeTo << cleanAddress(to);
        attempt.host = settings.Host;
        attempt.port = settings.Porta;
        attempt.user = settings.User;
        attempt.password = settings.Password;
        attempt.caFile = settings.CaFile;
        attempt.connectTimeoutMs = settings.ConnectTimeoutMs;
        QString error;
        // An exception from the transfer becomes the error text and is still recorded as the
        // outcome; the outer handlers catch anything thrown before this point.
        try {
            error = transfers().sendMail(
                attempt,
                [log](const QString& line) {
                    if (log)
                        log->append(line);
                },
                [&record](const QString& line) { record.add(line); });
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        record.add(error.isEmpty() ? QStringLiteral("Esito: messaggio accettato dal server")
                                   : QStringLiteral("Esito: ") + error);
        return error;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("errore sconosciuto");
    }
}

QString sendingStatusText(int attempt, int attempts) {
    return QStringLiteral("Invio in corso... tentativo %1 di %2").arg(attempt).arg(attempts);
}

bool F_InviaMail(const SmtpMessage& message, const rSMTP& settings, DiagnosticLog* log,
                 IMessages& messages, QWidget* parent, const QString& successText,
                 const QString& failureText, int* attemptsRun, OutboxSlot* keep,
                 const AttemptStarted& onAttempt) {
    // Rendered once: every attempt, and the outbox copy, carry the same Date and Message-ID.
    QStringList missing;
    const WireMail mail = renderMail(message, QDateTime::currentDateTime(), &missing);
    int attempts = 0;
    // Lives on the user-interface thread: what the worker posts runs there, and nothing posted
    // runs after the series has ended.
    std::optional<QObject> uiThread(std::in_place);
    const QString error = runWhilePainting([&] {
        QString e;
        // Runs at least once and stops at the first empty error or after kDeliveryAttempts, with
        // no pause between: failures on attempts 1 and 2 followed by success on 3 leave attempts
        // at 3 and error empty.
        do {
            if (onAttempt)
                QMetaObject::invokeMethod(
                    &*uiThread, [onAttempt, n = attempts + 1] { onAttempt(n, kDeliveryAttempts); },
                    Qt::QueuedConnection);
            e = sendMail(mail, settings, log, missing);
            ++attempts;
            if (!e.isEmpty())
                qCDebug(lcMail) << "attempt" << attempts << "failed:" << e;
        } while (!e.isEmpty() && attempts < kDeliveryAttempts);
        return e;
    });
    if (attemptsRun)
        *attemptsRun = attempts;
    // The form no longer says "Invio in corso" behind the report; an announcement still queued
    // goes with the object it was posted to.
    uiThread.reset();
    if (onAttempt)
        onAttempt(0, kDeliveryAttempts);
    QString report = error.isEmpty() ? successText : failureText;
    // The outbox slot's text is appended to the same report, so there is still only one message
    // box.
    if (keep)
        report += keep->settle(mail, error, attempts);
    messages.information(parent, report);
    return error.isEmpty();
}

} // namespace HelpZelvanni
