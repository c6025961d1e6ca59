// A real SMTP server on loopback for tests (tests/peers/smtp_peer.py: STARTTLS with a certificate
// made at start, AUTH for the help-desk mailbox), and just enough MIME to read back what it got.
// Header-only, in the shared test folder, so every test program that sends mail includes it.
#pragma once

#include "ServerConfig.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <vector>

namespace SmtpTest {

inline const QString kMailbox = QStringLiteral("helpdesk@zelvanni.example");
inline const QString kPassword = QStringLiteral("Kep51903-1977");

// The SMTP peer script (STARTTLS, AUTH for the help-desk mailbox), started on port 0; it prints
// "PORT <n>" once it accepts connections.
class SmtpPeer {
public:
    explicit SmtpPeer(const QStringList& extra = {}, const QString& password = kPassword) {
        const QString python =
            qEnvironmentVariable("HZ_PYTHON", QStringLiteral("/usr/bin/python3"));
        const QString script = QDir(qEnvironmentVariable("HZ_SOURCE_DIR"))
                                   .filePath(QStringLiteral("tests/peers/smtp_peer.py"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, QStringList{script, QStringLiteral("--out"), m_dir.path(),
                                            QStringLiteral("--user"), kMailbox,
                                            QStringLiteral("--password"), password} +
                                    extra);
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(20000))
            out += m_process.readAll();
        const QRegularExpressionMatch port =
            QRegularExpression(QStringLiteral("PORT (\\d+)")).match(QString::fromLatin1(out));
        if (port.hasMatch())
            m_port = port.captured(1).toInt();
    }
    ~SmtpPeer() { stop(); }

    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int port() const { return m_port; }
    QString caFile() const { return m_dir.filePath(QStringLiteral("smtp-ca.pem")); }

    // Server.ini values that point the forms at this peer.
    HelpZelvanni::ServerConfig servers() const {
        HelpZelvanni::ServerConfig s;
        s.smtpHost = QStringLiteral("localhost");
        s.smtpPort = m_port;
        s.smtpCaFile = caFile();
        s.helpDeskMailbox = kMailbox;
        return s;
    }

    QStringList events() const {
        QFile f(m_dir.filePath(QStringLiteral("events.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& e : events())
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QByteArray message(int n) const {
        QFile f(m_dir.filePath(QStringLiteral("%1.eml").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Just enough MIME to read back what was sent: unfolded headers by lower-case name, body, parts.
struct Entity {
    std::map<QByteArray, QByteArray> headers;
    QByteArray body;
    std::vector<Entity> parts;

    QByteArray header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? QByteArray() : it->second;
    }
};

inline Entity parseEntity(const QByteArray& raw) {
    Entity e;
    const qsizetype split = raw.indexOf("\r\n\r\n");
    const QByteArray head = split < 0 ? raw : raw.left(split);
    e.body = split < 0 ? QByteArray() : raw.mid(split + 4);
    QByteArray name;
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if ((l.startsWith(' ') || l.startsWith('\t')) && !name.isEmpty()) {
            e.headers[name] += l;
        } else if (const qsizetype colon = l.indexOf(':'); colon > 0) {
            name = l.left(colon).toLower();
            e.headers[name] = l.mid(colon + 1).trimmed();
        }
    }
    const QByteArray type = e.header("content-type");
    const qsizetype b = type.indexOf("boundary=");
    if (type.startsWith("multipart/") && b >= 0) {
        QByteArray boundary = type.mid(b + 9);
        boundary.replace('"', "");
        const QList<QByteArray> chunks = ("\r\n" + e.body).split('\n');
        QByteArray current;
        bool inPart = false;
        for (const QByteArray& line : chunks) {
            const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
            if (l == "--" + boundary || l == "--" + boundary + "--") {
                if (inPart)
                    e.parts.push_back(parseEntity(current.chopped(2))); // CR LF before the boundary
                current.clear();
                inPart = l == "--" + boundary;
                continue;
            }
            if (inPart)
                current += line + '\n';
        }
    }
    return e;
}

// Header text with its RFC 2047 encoded words decoded.
inline QString decodeWords(const QByteArray& value) {
    static const QRegularExpression gap(QStringLiteral("\\?=\\s+=\\?"));
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="));
    QString text = QString::fromLatin1(value).replace(gap, QStringLiteral("?==?"));
    QString out;
    qsizetype last = 0;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

} // namespace SmtpTest
