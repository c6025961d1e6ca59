#include "SmtpDelivery.h"

#include "BlockingCall.h"
#include "CurlHandle.h"
#include "Diagnostics.h"
#include "MailLog.h"
#include "MimeText.h"
#include "Outbox.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcMail, "hz.mail", QtInfoMsg)

namespace HelpZelvanni {

namespace {

constexpr long kStallSeconds = 60; // a transfer that moves no byte for this long fails

using Curl::append;
using Curl::check;

// Turns libcurl's verbose trace into the lines of the diagnostic log and of the run's record,
// hiding the credentials: the AUTH command and every line the client sends after a 334
// challenge.
class Trace {
public:
    Trace(DiagnosticLog* log, Diagnostics::Entry entry) : m_log(log), m_entry(std::move(entry)) {}

    void add(const QString& line) {
        if (m_log)
            m_log->append(line);
    }

    // A line for the run's record only: "> " sent, "< " received, "* " libcurl's own.
    void record(const QString& line) const { m_entry.add(line); }

    void onDebug(curl_infotype type, const char* data, size_t size) {
        const QList<QByteArray> lines = QByteArray(data, static_cast<qsizetype>(size)).split('\n');
        for (QByteArray raw : lines) {
            if (raw.endsWith('\r'))
                raw.chop(1);
            if (raw.isEmpty())
                continue;
            const QString line = QString::fromUtf8(raw);
            switch (type) {
            case CURLINFO_TEXT:
                record(QStringLiteral("* ") + line);
                onText(line);
                break;
            case CURLINFO_HEADER_OUT:
                onCommand(line);
                break;
            case CURLINFO_HEADER_IN:
                onReply(line);
                break;
            default:
                break; // message data and TLS records are not diagnostics
            }
        }
    }

    void onProgress(curl_off_t uploaded) {
        if (uploaded == m_lastWork)
            return;
        m_lastWork = uploaded;
        add(QStringLiteral("IdSMTP1Work AWorkCount:=") + QString::number(uploaded));
    }

private:
    void onText(const QString& line) {
        if (line.startsWith(QLatin1String("Connected to ")))
            add(QStringLiteral("IdSMTP1Connected"));
        else if (line.startsWith(QLatin1String("Closing connection")))
            add(QStringLiteral("IdSMTP1Disconnected"));
        else if (line.startsWith(QLatin1String("TLSv")) || line.startsWith(QLatin1String("SSLv")))
            add(QStringLiteral("IdSSLIOHandlerSocketOpenSSL1StatusInfo AMsg:=") + line);
        else if (isTlsText(line))
            add(QStringLiteral("IdSSLIOHandlerSocketOpenSSL1Status AStatusText:=") + line);
        else
            add(QStringLiteral("IdSMTP1Status AStatusText:=") + line);
    }

    // Certificate details come as indented lines while the TLS handshake is under way.
    bool isTlsText(const QString& line) {
        if (line.contains(QLatin1String("SSL")) || line.contains(QLatin1String("TLS")) ||
            line.contains(QLatin1String("certificate"))) {
            m_inHandshake = !line.contains(QLatin1String("verify ok"));
            return true;
        }
        return m_inHandshake && line.startsWith(u' ');
    }

    void onCommand(const QString& line) {
        QString shown = line;
        if (m_challenged) {
            shown = QStringLiteral("****");
        } else if (line.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
            const qsizetype mechanismEnd = line.indexOf(u' ', 5);
            if (mechanismEnd > 0)
                shown = line.left(mechanismEnd) + QStringLiteral(" ****");
        }
        m_challenged = false;
        record(QStringLiteral("> ") + shown);
        m_pendingRecipient.clear();
        if (line.startsWith(QLatin1String("RCPT TO:"), Qt::CaseInsensitive))
            m_pendingRecipient = line.mid(8).remove(u'<').remove(u'>');
        add(QStringLiteral("IdSMTP1Status AStatusText:=") + shown);
    }

    void onReply(const QString& line) {
        add(QStringLiteral("IdSMTP1Status AStatusText:=") + line);
        record(QStringLiteral("< ") + line);
        const int code = line.left(3).toInt();
        const bool last = line.size() < 4 || line.at(3) != u'-';
        if (code == 334)
            m_challenged = true;
        if (!m_pendingRecipient.isEmpty() && last) {
            if (code >= 400)
                add(QStringLiteral("IdSMTP1FailedRecipient AAddress:=") + m_pendingRecipient +
                    QStringLiteral(" ACode=") + QString::number(code) + QStringLiteral(" AText=") +
                    line.mid(4));
            m_pendingRecipient.clear();
        }
    }

    DiagnosticLog* m_log;
    Diagnostics::Entry m_entry;
    bool m_challenged = false;
    bool m_inHandshake = false;
    QString m_pendingRecipient;
    curl_off_t m_lastWork = -1;
};

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    static_cast<Trace*>(user)->onDebug(type, data, size);
    return 0;
}

int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    static_cast<Trace*>(user)->onProgress(ulnow);
    return 0;
}

// Hands the rendered message to libcurl, which adds the dot-stuffing and the final dot.
struct Upload {
    const QByteArray* bytes;
    qsizetype offset = 0;
};

size_t readCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->bytes->size() - upload->offset;
    const qsizetype n = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

QString runAttempt(const WireMail& mail, const rSMTP& settings, Trace& trace) {
    // Declared before the handle, so they outlive it: curl reads them until it is cleaned up.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Curl::Slist recipients;
    Upload upload{&mail.bytes};
    Curl::Easy handle = Curl::newEasy();
    if (!handle)
        return QStringLiteral("libcurl: handle not available");
    CURL* h = handle.get();

    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(settings.Host);
    url.setPort(settings.Porta);
    // The path names this machine in EHLO.
    const QString machine = QSysInfo::machineHostName();
    url.setPath(QStringLiteral("/") + (machine.isEmpty() ? QStringLiteral("localhost") : machine));
    const QByteArray urlText = url.toEncoded();
    const QByteArray user = settings.User.toUtf8();
    const QByteArray password = settings.Password.toUtf8();
    const QByteArray caFile = QFile::encodeName(settings.CaFile);
    const QByteArray mailFrom = '<' + cleanAddress(mail.envelopeFrom) + '>';

    Curl::setOption(h, CURLOPT_URL, urlText.constData());
    Curl::setOption(h, CURLOPT_NOSIGNAL, 1L);
    Curl::setOption(h, CURLOPT_FORBID_REUSE,
                    1L); // QUIT and close when done: nothing outlives the attempt
    Curl::setOption(h, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl::setOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    Curl::setOption(h, CURLOPT_SSLVERSION,
                    static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                        static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    Curl::setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        Curl::setOption(h, CURLOPT_CAINFO, caFile.constData());
    Curl::setOption(h, CURLOPT_USERNAME, user.constData());
    Curl::setOption(h, CURLOPT_PASSWORD, password.constData());
    Curl::setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.ConnectTimeoutMs));
    Curl::setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl::setOption(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    Curl::setOption(h, CURLOPT_VERBOSE, 1L);
    Curl::setOption(h, CURLOPT_DEBUGFUNCTION, &debugCallback);
    Curl::setOption(h, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
    Curl::setOption(h, CURLOPT_NOPROGRESS, 0L);
    Curl::setOption(h, CURLOPT_XFERINFOFUNCTION, &progressCallback);
    Curl::setOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&trace));

    Curl::setOption(h, CURLOPT_MAIL_FROM, mailFrom.constData());
    for (const QString& to : mail.envelopeTo)
        append(recipients, cleanAddress(to));
    Curl::setOption(h, CURLOPT_MAIL_RCPT, recipients.get());
    Curl::setOption(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);

    Curl::setOption(h, CURLOPT_UPLOAD, 1L);
    Curl::setOption(h, CURLOPT_READFUNCTION, &readCallback);
    Curl::setOption(h, CURLOPT_READDATA, static_cast<void*>(&upload));
    Curl::setOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.bytes.size()));

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return {};
    if (rc == CURLE_USE_SSL_FAILED)
        trace.add(QStringLiteral("IdSMTP1TLSNotAvailable: not continuing"));
    long reply = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    QString error = Curl::errorText(
        rc, errorBuffer,
        Curl::Target{Curl::Target::Service::Mail, settings.Host, settings.Porta, {}, reply});
    if (reply != 0)
        error += QStringLiteral(" (%1)").arg(reply);
    return error;
}

} // namespace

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
        Curl::globalInit();
        if (log)
            log->clear();
        Trace trace(log, Diagnostics::run().begin(Diagnostics::Section::Mail,
                                                  QStringLiteral("Invio a %1:%2 di \"%3\"")
                                                      .arg(settings.Host)
                                                      .arg(settings.Porta)
                                                      .arg(mail.subject)));
        for (const QString& path : missingAttachments) {
            trace.add(QStringLiteral("IdSMTP1Status AStatusText:=allegato non trovato ") + path);
            trace.record(QStringLiteral("allegato non trovato: ") + path);
        }
        const QString error = runAttempt(mail, settings, trace);
        trace.record(error.isEmpty() ? QStringLiteral("Esito: messaggio accettato dal server")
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
    Curl::globalInit();
    // Rendered once: every attempt, and the outbox copy, carry the same Date and Message-ID.
    QStringList missing;
    const WireMail mail = renderMail(message, QDateTime::currentDateTime(), &missing);
    int attempts = 0;
    // Lives on the user-interface thread: what the worker posts runs there, and nothing posted
    // runs after the series has ended.
    QObject uiThread;
    const QString error = runWhilePainting([&] {
        QString e;
        do {
            if (onAttempt)
                QMetaObject::invokeMethod(
                    &uiThread, [onAttempt, n = attempts + 1] { onAttempt(n, kDeliveryAttempts); },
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
    QString report = error.isEmpty() ? successText : failureText;
    if (keep)
        report += keep->settle(mail, error, attempts);
    messages.information(parent, report);
    return error.isEmpty();
}

} // namespace HelpZelvanni
