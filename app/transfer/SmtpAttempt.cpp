// One SMTP delivery on libcurl, inside the transfer module: STARTTLS required, the server's
// certificate checked, and libcurl's verbose trace turned into the diagnostic log's lines.
#include "SmtpAttempt.h"

#include "CurlHandle.h"

#include <QFile>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <cstring>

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
    // Both sinks are held by reference, not copied, so they must outlive the Trace; runSmtpAttempt
    // builds it on its own stack around a single attempt.
    Trace(const Transfers::TraceSink& sink, const Transfers::TraceSink& record)
        : m_sink(sink), m_record(record) {}

    // A sink that tests false drops the line, so a caller without a diagnostic log still gets the
    // delivery.
    void add(const QString& line) {
        if (m_sink)
            m_sink(line);
    }

    // A line for the run's record only: "> " sent, "< " received, "* " libcurl's own.
    void record(const QString& line) const {
        if (m_record)
            m_record(line);
    }

    // One call may carry several lines; each is handled on its own after its trailing CR is
    // removed, and empty lines are skipped.
    void onDebug(curl_infotype type, const char* data, size_t size) {
        const QList<QByteArray> lines = QByteArray(data, static_cast<qsizetype>(size)).split('\n');
        for (QByteArray raw : lines) {
            if (raw.endsWith('\r'))
                raw.chop(1);
            if (raw.isEmpty())
                continue;
            const QString line = QString::fromUtf8(raw);
            // Only libcurl's text is recorded here; onCommand and onReply write their own record
            // lines, so a masked command never reaches the record unmasked.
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

    // libcurl calls this repeatedly, often with the same count, so a Work line is added only when
    // the uploaded total changes; starting from -1 lets a first call with 0 still log.
    void onProgress(curl_off_t uploaded) {
        if (uploaded == m_lastWork)
            return;
        m_lastWork = uploaded;
        add(QStringLiteral("IdSMTP1Work AWorkCount:=") + QString::number(uploaded));
    }

private:
    void onText(const QString& line) {
        // The checks run in order, so a line starting with "TLSv" becomes status info before
        // isTlsText sees it, and anything unmatched becomes a plain status line.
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
        // A line naming SSL, TLS or certificate sets the handshake state, or clears it when that
        // same line also says "verify ok"; indented lines count as TLS text only while the state
        // is set.
        if (line.contains(QLatin1String("SSL")) || line.contains(QLatin1String("TLS")) ||
            line.contains(QLatin1String("certificate"))) {
            m_inHandshake = !line.contains(QLatin1String("verify ok"));
            return true;
        }
        return m_inHandshake && line.startsWith(u' ');
    }

    void onCommand(const QString& line) {
        QString shown = line;
        // After a 334 challenge the next client line is the credential answer, shown only as
        // stars; the flag is cleared whatever the line, so each challenge masks one line.
        if (m_challenged) {
            shown = QStringLiteral("****");
        } else if (line.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
            // For "AUTH PLAIN data" the search from index 5 finds the space after the mechanism,
            // giving "AUTH PLAIN ****"; "AUTH LOGIN" alone has no such space and is shown as sent.
            const qsizetype mechanismEnd = line.indexOf(u' ', 5);
            if (mechanismEnd > 0)
                shown = line.left(mechanismEnd) + QStringLiteral(" ****");
        }
        m_challenged = false;
        record(QStringLiteral("> ") + shown);
        // Every command forgets the previous recipient, so a reply is tied only to an RCPT TO sent
        // just before it; "RCPT TO:<x@y>" keeps "x@y".
        m_pendingRecipient.clear();
        if (line.startsWith(QLatin1String("RCPT TO:"), Qt::CaseInsensitive))
            m_pendingRecipient = line.mid(8).remove(u'<').remove(u'>');
        add(QStringLiteral("IdSMTP1Status AStatusText:=") + shown);
    }

    void onReply(const QString& line) {
        add(QStringLiteral("IdSMTP1Status AStatusText:=") + line);
        record(QStringLiteral("< ") + line);
        // A non-numeric start gives 0; a '-' as fourth character marks a continuation line, so
        // only the final line of a multi-line reply settles a pending recipient.
        const int code = line.left(3).toInt();
        const bool last = line.size() < 4 || line.at(3) != u'-';
        if (code == 334)
            m_challenged = true;
        // Codes of 400 and above become a FailedRecipient line with address, code and the text
        // after the code; an accepted recipient is simply forgotten.
        if (!m_pendingRecipient.isEmpty() && last) {
            if (code >= 400)
                add(QStringLiteral("IdSMTP1FailedRecipient AAddress:=") + m_pendingRecipient +
                    QStringLiteral(" ACode=") + QString::number(code) + QStringLiteral(" AText=") +
                    line.mid(4));
            m_pendingRecipient.clear();
        }
    }

    const Transfers::TraceSink& m_sink;
    const Transfers::TraceSink& m_record;
    bool m_challenged = false;
    bool m_inHandshake = false;
    QString m_pendingRecipient;
    curl_off_t m_lastWork = -1;
};

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    static_cast<Trace*>(user)->onDebug(type, data, size);
    return 0;
}

// Only the uploaded total is passed on; returning 0 lets the transfer continue.
int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    static_cast<Trace*>(user)->onProgress(ulnow);
    return 0;
}

// Hands the rendered message to libcurl, which adds the dot-stuffing and the final dot.
struct Upload {
    const QByteArray* bytes;
    qsizetype offset = 0;
};

// Copies as much of the remaining message as fits and returns 0 once the offset reaches the end,
// which libcurl takes as end of upload; a 40000-byte message through a 16384-byte buffer goes as
// 16384, 16384, 7232, then 0.
size_t readCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const qsizetype left = upload->bytes->size() - upload->offset;
    const qsizetype n = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
    std::memcpy(buffer, upload->bytes->constData() + upload->offset, static_cast<size_t>(n));
    upload->offset += n;
    return static_cast<size_t>(n);
}

QString runAttempt(const SmtpAttempt& mail, Trace& trace) {
    // Declared before the handle, so they outlive it: curl reads them until it is cleaned up.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Curl::Slist recipients;
    Upload upload{&mail.message};
    Curl::Easy handle = Curl::newEasy();
    if (!handle)
        return QStringLiteral("libcurl: handle not available");
    CURL* h = handle.get();

    QUrl url;
    url.setScheme(QStringLiteral("smtp"));
    url.setHost(mail.host);
    url.setPort(mail.port);
    // The path names this machine in EHLO.
    const QString machine = QSysInfo::machineHostName();
    // An empty host name falls back to "localhost", so EHLO always carries a name.
    url.setPath(QStringLiteral("/") + (machine.isEmpty() ? QStringLiteral("localhost") : machine));
    const QByteArray urlText = url.toEncoded();
    const QByteArray user = mail.user.toUtf8();
    const QByteArray password = mail.password.toUtf8();
    const QByteArray caFile = QFile::encodeName(mail.caFile);
    const QByteArray mailFrom = '<' + mail.envelopeFrom + '>';

    Curl::setOption(h, CURLOPT_URL, urlText.constData());
    Curl::setOption(h, CURLOPT_NOSIGNAL, 1L);
    Curl::setOption(h, CURLOPT_FORBID_REUSE,
                    1L); // QUIT and close when done: nothing outlives the attempt
    Curl::setOption(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Without STARTTLS from the server the attempt ends with CURLE_USE_SSL_FAILED, which the code
    // below logs as TLSNotAvailable.
    Curl::setOption(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    // TLS 1.2 is the floor and libcurl's default maximum the ceiling; both are packed into one
    // value with a bitwise or.
    Curl::setOption(h, CURLOPT_SSLVERSION,
                    static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                        static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    Curl::setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl::setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // With no CA file, libcurl's default certificate store is used for verification.
    if (!caFile.isEmpty())
        Curl::setOption(h, CURLOPT_CAINFO, caFile.constData());
    Curl::setOption(h, CURLOPT_USERNAME, user.constData());
    Curl::setOption(h, CURLOPT_PASSWORD, password.constData());
    Curl::setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(mail.connectTimeoutMs));
    // Together with kStallSeconds: a rate below 1 byte per second held for 60 seconds ends the
    // transfer.
    Curl::setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl::setOption(h, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    Curl::setOption(h, CURLOPT_VERBOSE, 1L);
    Curl::setOption(h, CURLOPT_DEBUGFUNCTION, &debugCallback);
    Curl::setOption(h, CURLOPT_DEBUGDATA, static_cast<void*>(&trace));
    Curl::setOption(h, CURLOPT_NOPROGRESS, 0L);
    Curl::setOption(h, CURLOPT_XFERINFOFUNCTION, &progressCallback);
    Curl::setOption(h, CURLOPT_XFERINFODATA, static_cast<void*>(&trace));

    Curl::setOption(h, CURLOPT_MAIL_FROM, mailFrom.constData());
    for (const QByteArray& to : mail.envelopeTo)
        append(recipients, to);
    Curl::setOption(h, CURLOPT_MAIL_RCPT, recipients.get());
    // The delivery goes on when some recipients are refused, provided one is accepted; the
    // refusals reach the log through onReply.
    Curl::setOption(h, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);

    Curl::setOption(h, CURLOPT_UPLOAD, 1L);
    Curl::setOption(h, CURLOPT_READFUNCTION, &readCallback);
    Curl::setOption(h, CURLOPT_READDATA, static_cast<void*>(&upload));
    // The declared size matches exactly the bytes readCallback hands out.
    Curl::setOption(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.message.size()));

    const CURLcode rc = curl_easy_perform(h);
    if (rc == CURLE_OK)
        return {};
    if (rc == CURLE_USE_SSL_FAILED)
        trace.add(QStringLiteral("IdSMTP1TLSNotAvailable: not continuing"));
    long reply = 0;
    // The last server reply code, 0 when none came, is appended in parentheses, e.g. " (535)"
    // after a refused login.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply);
    QString error =
        Curl::errorText(rc, errorBuffer,
                        Curl::Target{Curl::Target::Service::Mail, mail.host, mail.port, {}, reply});
    if (reply != 0)
        error += QStringLiteral(" (%1)").arg(reply);
    return error;
}

} // namespace

QString runSmtpAttempt(const SmtpAttempt& attempt, const Transfers::TraceSink& sink,
                       const Transfers::TraceSink& record) {
    Trace trace(sink, record);
    return runAttempt(attempt, trace);
}

} // namespace HelpZelvanni
