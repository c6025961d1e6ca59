// Delivery against a real SMTP server on loopback (STARTTLS, AUTH, a certificate made for the
// test): the bytes the help desk receives, and how many attempts a failure costs.
#include "SmtpDelivery.h"
#include "RequestMessage.h"
#include "Seams.h"
#include "ServerConfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace HelpZelvanni;

namespace {

const QString kMailbox = QStringLiteral("helpdesk@zelvanni.example");
const QString kPassword = QStringLiteral("Kep51903-1977");

// The peer script, started on port 0; it prints "PORT <n>" once it accepts connections.
class SmtpPeer {
public:
    explicit SmtpPeer(const QStringList& extra = {}) {
        const QString python =
            qEnvironmentVariable("HZ_PYTHON", QStringLiteral("/usr/bin/python3"));
        const QString script = QDir(qEnvironmentVariable("HZ_SOURCE_DIR"))
                                   .filePath(QStringLiteral("tests/peers/smtp_peer.py"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, QStringList{script, QStringLiteral("--out"), m_dir.path(),
                                            QStringLiteral("--user"), kMailbox,
                                            QStringLiteral("--password"), kPassword} +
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

Entity parseEntity(const QByteArray& raw) {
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

QString decodeWords(const QByteArray& value) {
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

rSMTP settingsFor(const SmtpPeer& peer) {
    ServerConfig servers;
    servers.smtpHost = QStringLiteral("localhost");
    servers.smtpPort = peer.port();
    servers.smtpCaFile = peer.caFile();
    return newSmtpSettings(servers);
}

// Sends, expecting one attempt and the success message; returns the message as received.
Entity deliverOnce(SmtpPeer& peer, const SmtpMessage& m, DiagnosticLog* log = nullptr) {
    RecordingMessages messages;
    int attempts = 0;
    const bool sent = F_InviaMail(m, settingsFor(peer), log, messages, nullptr,
                                  QStringLiteral("ok"), QStringLiteral("ko"), &attempts);
    EXPECT_TRUE(sent);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ok")});
    EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 1);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);
    return parseEntity(peer.message(1));
}

// Headers and text part as composed.
void expectAsComposed(const Entity& mail, const SmtpMessage& m, const SmtpPeer& peer) {
    EXPECT_EQ(decodeWords(mail.header("subject")), m.subject);
    EXPECT_EQ(decodeWords(mail.header("from")),
              QStringLiteral("\"%1\" <%2>").arg(m.fromName, kMailbox));
    EXPECT_EQ(mail.header("to"), "<" + m.to.toUtf8() + ">");
    EXPECT_EQ(mail.header("reply-to"), "<" + m.replyTo.toUtf8() + ">");
    EXPECT_FALSE(mail.header("date").isEmpty());
    EXPECT_TRUE(mail.header("message-id").endsWith("@zelvanni.example>"));
    EXPECT_TRUE(
        peer.events().contains(QStringLiteral("MESSAGE 1 FROM %1 TO %2").arg(kMailbox, m.to)));
    ASSERT_GE(mail.parts.size(), 1u);
    const Entity& text = mail.parts.front();
    EXPECT_EQ(text.header("content-type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(text.body, m.body.toUtf8());
}

RequestFields requestFields() {
    RequestFields f;
    f.mailType = QStringLiteral("RA");
    f.title = QStringLiteral("Stampante è ferma ");
    f.descriptionLines = {QStringLiteral("La stampante del 2° piano"), QStringLiteral("."),
                          QStringLiteral(".non stampa più")};
    f.contactTime = QStringLiteral("dopo le 14");
    f.requester = QStringLiteral("Mario Rossi");
    f.telephone = QStringLiteral("0461 123456");
    f.vatNumber = QStringLiteral("01234567890");
    f.senderAddress = QStringLiteral("mario.rossi@cliente.example");
    f.reference = QStringLiteral("PC-001");
    f.category = QStringLiteral("STAMPANTI");
    f.buttonCategory = QStringLiteral("HW");
    f.recipient = QStringLiteral("stampanti@zelvanni.example");
    return f;
}

void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

TEST(SmtpDelivery, supportRequestArrivesWithItsAttachmentsButNotAVanishedOne) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir files;
    const QString pdf = files.filePath(QStringLiteral("rapporto.pdf"));
    const QString png = files.filePath(QStringLiteral("foto è.png"));
    const QString gone = files.filePath(QStringLiteral("sparito.txt"));
    QByteArray binary;
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>(i % 256);
    writeFile(pdf, "%PDF-1.4\r\n" + binary);
    writeFile(png, "\x89PNG\r\n\x1a\n" + binary.left(100));
    writeFile(gone, "x");

    SmtpMessage m = composeRequest(requestFields(), kMailbox);
    m.attachments = attachmentList({pdf, gone, png});
    ASSERT_EQ(m.attachments.size(), 3);
    QFile::remove(gone);

    const Entity mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    ASSERT_EQ(mail.parts.size(), 3u);
    EXPECT_EQ(mail.parts[1].header("content-type"), "application/pdf");
    EXPECT_EQ(mail.parts[1].header("content-disposition"), "attachment; filename=\"rapporto.pdf\"");
    EXPECT_EQ(QByteArray::fromBase64(mail.parts[1].body), "%PDF-1.4\r\n" + binary);
    EXPECT_EQ(mail.parts[2].header("content-type"), "image/png");
    EXPECT_EQ(mail.parts[2].header("content-disposition"),
              "attachment; filename*=UTF-8''foto%20%C3%A8.png");
    EXPECT_EQ(QByteArray::fromBase64(mail.parts[2].body), "\x89PNG\r\n\x1a\n" + binary.left(100));
}

TEST(SmtpDelivery, offerRequestArrivesFromTheOfferSender) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    RequestFields f = requestFields();
    f.mailType = QStringLiteral("OF");
    f.reference.clear();
    f.recipient = QStringLiteral("offerte@zelvanni.example");
    const SmtpMessage m = composeRequest(f, kMailbox);
    const Entity mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    EXPECT_EQ(mail.parts.size(), 1u);
    EXPECT_TRUE(mail.parts.front().body.contains("\r\nRiferimento=\r\nCategoria=STAMPANTI\r\n"));
}

TEST(SmtpDelivery, communicationArrivesAtTheHelpDeskMailbox) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    CommunicationFields f;
    f.interventionNumber = QStringLiteral("4711");
    f.title = QStringLiteral("Novità");
    f.textLines = {QStringLiteral("Si ripete")};
    f.requester = QStringLiteral("Anna");
    f.telephone = QStringLiteral("333");
    f.vatNumber = QStringLiteral("01234567890");
    f.senderAddress = QStringLiteral("anna@cliente.example");
    const SmtpMessage m = composeCommunication(f, kMailbox);
    const Entity mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    EXPECT_EQ(mail.header("to"), "<" + kMailbox.toUtf8() + ">");
}

// The log tells the exchange but never the credentials, and reaches the hidden memo.
TEST(SmtpDelivery, diagnosticLogHidesTheCredentials) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QPlainTextEdit memo;
    DiagnosticLog log(&memo);
    deliverOnce(peer, composeRequest(requestFields(), kMailbox), &log);
    QApplication::processEvents();

    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Connected")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Disconnected")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Status AStatusText:=****")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Status AStatusText:=STARTTLS")));
    EXPECT_TRUE(lines.filter(QStringLiteral("IdSMTP1Work AWorkCount:=")).size() >= 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("IdSSLIOHandlerSocketOpenSSL1")).size() >= 1);
    const QByteArray plain = ('\0' + kMailbox + '\0' + kPassword).toUtf8();
    const QString all = lines.join(u'\n');
    EXPECT_FALSE(all.contains(kPassword));
    EXPECT_FALSE(all.contains(QString::fromLatin1(plain.toBase64())));
    EXPECT_EQ(memo.toPlainText(), all);
}

enum class Fault {
    LoginRefused,
    NoStartTls,
    UntrustedCertificate,
    NobodyListening,
    RecipientRefused
};

class SmtpFailure : public testing::TestWithParam<Fault> {};

// Four attempts, one failure message, and no credentials sent where TLS was not established.
TEST_P(SmtpFailure, fourAttemptsThenOneFailureMessage) {
    const Fault fault = GetParam();
    SmtpPeer peer(fault == Fault::NoStartTls ? QStringList{QStringLiteral("--no-starttls")}
                                             : QStringList{});
    ASSERT_GT(peer.port(), 0);
    rSMTP settings = settingsFor(peer);
    if (fault == Fault::LoginRefused)
        settings.Password = QStringLiteral("sbagliata");
    if (fault == Fault::UntrustedCertificate)
        settings.CaFile.clear();
    if (fault == Fault::NobodyListening)
        peer.stop();

    RecordingMessages messages;
    DiagnosticLog log;
    int attempts = 0;
    SmtpMessage m = composeRequest(requestFields(), kMailbox);
    if (fault == Fault::RecipientRefused)
        m.to = QStringLiteral("rifiutato@zelvanni.example");
    EXPECT_FALSE(F_InviaMail(m, settings, &log, messages, nullptr, QStringLiteral("ok"),
                             QStringLiteral("ko"), &attempts));
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ko")});
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 0);
    // The log holds the last attempt only.
    EXPECT_LE(log.lines().count(QStringLiteral("IdSMTP1Connected")), 1);

    switch (fault) {
    case Fault::LoginRefused:
        EXPECT_EQ(peer.count(QStringLiteral("AUTH")), 4);
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 4);
        break;
    case Fault::NoStartTls:
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 4);
        EXPECT_EQ(peer.count(QStringLiteral("AUTH")), 0);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("IdSMTP1TLSNotAvailable: not continuing")));
        break;
    case Fault::UntrustedCertificate:
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 4);
        EXPECT_EQ(peer.count(QStringLiteral("AUTH")), 0);
        break;
    case Fault::NobodyListening:
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 0);
        break;
    case Fault::RecipientRefused:
        EXPECT_EQ(peer.count(QStringLiteral("RCPT REFUSED")), 4);
        EXPECT_TRUE(log.lines().contains(
            QStringLiteral("IdSMTP1FailedRecipient AAddress:=rifiutato@zelvanni.example "
                           "ACode=550 AText=5.1.1 Mailbox unavailable")));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, SmtpFailure,
                         testing::Values(Fault::LoginRefused, Fault::NoStartTls,
                                         Fault::UntrustedCertificate, Fault::NobodyListening,
                                         Fault::RecipientRefused));
