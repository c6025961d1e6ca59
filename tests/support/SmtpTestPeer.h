// A real SMTP server on loopback for tests (tests/peers/smtp_peer.py: STARTTLS with a certificate
// made at start, AUTH for the help-desk mailbox). What it received is read back by Python's email
// parser in the peer, a reader written by someone else than the encoder (`ReadMail`); the raw bytes
// and just enough MIME to look at the wire form stay available. Header-only, in the shared test
// folder, so every test program that sends mail includes it.
#pragma once

#include "ServerConfig.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <ostream>
#include <vector>

namespace SmtpTest {

inline const QString kMailbox = QStringLiteral("helpdesk@zelvanni.example");
inline const QString kPassword = QStringLiteral("Kep51903-1977");

struct MailAddress {
    QString name; // display name, decoded
    QString address;
    bool operator==(const MailAddress&) const = default;
};
using MailAddresses = std::vector<MailAddress>;

inline void PrintTo(const MailAddress& a, std::ostream* os) {
    *os << '"' << a.name.toStdString() << "\" <" << a.address.toStdString() << '>';
}

// A received message as Python's email package (email.policy.default) reads it: headers decoded,
// the text part's content, the attachments' decoded names and bytes, and every defect it found.
struct ReadMail {
    struct Attachment {
        QString fileName;    // from Content-Disposition, RFC 2231 decoded
        QString contentType; // type/subtype
        QString name;        // Content-Type's name parameter; empty when absent
        QByteArray content;
    };

    bool found = false;
    QString subject;
    QString date;
    QString messageId;
    MailAddresses from;
    MailAddresses to;
    MailAddresses replyTo;
    QString body;
    std::vector<Attachment> attachments;
    QStringList defects;

    QStringList attachmentNames() const {
        QStringList names;
        for (const auto& a : attachments)
            names << a.fileName;
        return names;
    }
};

inline ReadMail readMailJson(const QByteArray& json) {
    ReadMail m;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    if (o.isEmpty())
        return m;
    m.found = true;
    m.subject = o.value(QStringLiteral("subject")).toString();
    m.date = o.value(QStringLiteral("date")).toString();
    m.messageId = o.value(QStringLiteral("message-id")).toString();
    auto addresses = [&](const char* key) {
        MailAddresses list;
        for (const QJsonValue& pair : o.value(QLatin1String(key)).toArray())
            list.push_back({pair[0].toString(), pair[1].toString()});
        return list;
    };
    m.from = addresses("from-addresses");
    m.to = addresses("to-addresses");
    m.replyTo = addresses("reply-to-addresses");
    m.body = o.value(QStringLiteral("body")).toString();
    for (const QJsonValue& a : o.value(QStringLiteral("attachments")).toArray())
        m.attachments.push_back(
            {a[QStringLiteral("filename")].toString(), a[QStringLiteral("content-type")].toString(),
             a[QStringLiteral("name")].toString(),
             QByteArray::fromBase64(a[QStringLiteral("content")].toString().toLatin1())});
    for (const QJsonValue& d : o.value(QStringLiteral("defects")).toArray())
        m.defects << d.toString();
    return m;
}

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
    // Message n as the peer's email parser read it; `found` is false when there is none.
    ReadMail read(int n) const {
        QFile f(m_dir.filePath(QStringLiteral("%1.json").arg(n)));
        return f.open(QIODevice::ReadOnly) ? readMailJson(f.readAll()) : ReadMail{};
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// Just enough MIME to look at the wire form: unfolded headers by lower-case name, body, parts.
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

} // namespace SmtpTest
