// Delivery against a real SMTP server on loopback (STARTTLS, AUTH, a certificate made for the
// test): the bytes the help desk receives, and how many attempts a failure costs.
#include "SmtpDelivery.h"
#include "LoopbackSocket.h"
#include "RequestMessage.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "SmtpTestPeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace HelpZelvanni;
using namespace SmtpTest;

namespace {

// Builds the settings from the servers the peer reports, so each test talks only to its own
// loopback server.
rSMTP settingsFor(const SmtpPeer& peer) {
    return newSmtpSettings(peer.servers());
}

// The message as it came over the wire, and as Python's email parser reads it.
struct Received {
    Entity wire;
    ReadMail read;
};

// Sends, expecting one attempt and the success message; returns the message as received.
Received deliverOnce(SmtpPeer& peer, const SmtpMessage& m, DiagnosticLog* log = nullptr) {
    // Records each message that would be shown, for comparison, instead of displaying it.
    RecordingMessages messages;
    int attempts = 0;
    // The short "ok" and "ko" texts are passed as the success and failure messages, so the one
    // message shown can be compared directly.
    const bool sent = F_InviaMail(m, settingsFor(peer), log, messages, nullptr,
                                  QStringLiteral("ok"), QStringLiteral("ko"), &attempts);
    EXPECT_TRUE(sent);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ok")});
    // One CONNECT and one MESSAGE event in the peer's log mean there was no retry and no duplicate
    // delivery.
    EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 1);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);
    // The peer numbers the received messages from 1.
    return {parseEntity(peer.message(1)), peer.read(1)};
}

// Headers and text as composed, read by a mail parser that is not ours, without a defect.
void expectAsComposed(const Received& mail, const SmtpMessage& m, const SmtpPeer& peer) {
    const ReadMail& read = mail.read;
    ASSERT_TRUE(read.found);
    EXPECT_EQ(read.defects, QStringList()) << read.defects.join(u'\n').toStdString();
    EXPECT_EQ(read.subject, m.subject);
    // Only the From carries a display name; To and Reply-To are bare addresses.
    EXPECT_EQ(read.from, (MailAddresses{{m.fromName, kMailbox}}));
    EXPECT_EQ(read.to, (MailAddresses{{QString(), m.to}}));
    EXPECT_EQ(read.replyTo, (MailAddresses{{QString(), m.replyTo}}));
    EXPECT_FALSE(read.date.isEmpty());
    EXPECT_TRUE(read.messageId.endsWith(QStringLiteral("@zelvanni.example>")));
    EXPECT_EQ(read.body, m.body);
    // The envelope uses the mailbox as MAIL FROM and m.to as the recipient, not the Reply-To
    // address.
    EXPECT_TRUE(
        peer.events().contains(QStringLiteral("MESSAGE 1 FROM %1 TO %2").arg(kMailbox, m.to)));
    // The wire form of the text part, which the parser takes in other forms too.
    ASSERT_GE(mail.wire.parts.size(), 1u);
    EXPECT_EQ(mail.wire.parts.front().header("content-type"), "text/plain; charset=UTF-8");
}

// Non-ASCII title and text, and description lines that are a lone dot or begin with a dot. The
// body comparison then proves the dot lines reach the help desk unchanged and do not end the SMTP
// data early.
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

// A failed open ends only this helper through ASSERT_TRUE; the calling test goes on.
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
    // 5000 bytes cycling through all byte values 0 to 255, so the attachment must carry NUL, CR,
    // LF and high bytes intact.
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>(i % 256);
    writeFile(pdf, "%PDF-1.4\r\n" + binary);
    writeFile(png, "\x89PNG\r\n\x1a\n" + binary.left(100));
    writeFile(gone, "x");

    SmtpMessage m = composeRequest(requestFields(), kMailbox);
    // The third file still exists when the list is built, so all three entries are kept. It is
    // deleted before sending, so delivery meets a file that vanished in between, and the mail
    // arrives with two attachments.
    m.attachments = attachmentList({pdf, gone, png});
    ASSERT_EQ(m.attachments.size(), 3);
    QFile::remove(gone);

    const Received mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    const auto& attached = mail.read.attachments;
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0].fileName, QStringLiteral("rapporto.pdf"));
    EXPECT_EQ(attached[0].contentType, QStringLiteral("application/pdf"));
    EXPECT_EQ(attached[0].content, "%PDF-1.4\r\n" + binary);
    EXPECT_EQ(attached[1].fileName, QStringLiteral("foto è.png"));
    EXPECT_EQ(attached[1].contentType, QStringLiteral("image/png"));
    EXPECT_EQ(attached[1].content, "\x89PNG\r\n\x1a\n" + binary.left(100));
    // The name also in the Content-Type, for mail readers that look only there.
    EXPECT_EQ(attached[0].name, QStringLiteral("rapporto.pdf"));
    EXPECT_EQ(attached[1].name, QStringLiteral("foto è.png")); // read by Python's own parser
    // A non-ASCII name travels as an RFC 2231 parameter.
    ASSERT_EQ(mail.wire.parts.size(), 3u);
    EXPECT_EQ(mail.wire.parts[2].header("content-disposition"),
              "attachment; filename*=UTF-8''foto%20%C3%A8.png");
}

TEST(SmtpDelivery, offerRequestArrivesFromTheOfferSender) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    RequestFields f = requestFields();
    f.mailType = QStringLiteral("OF");
    f.reference.clear();
    f.recipient = QStringLiteral("offerte@zelvanni.example");
    const SmtpMessage m = composeRequest(f, kMailbox);
    const Received mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    EXPECT_TRUE(mail.read.attachments.empty());
    // The offer's empty reference survives delivery as "Riferimento=" with no value.
    EXPECT_TRUE(
        mail.read.body.contains(QStringLiteral("\r\nRiferimento=\r\nCategoria=STAMPANTI\r\n")));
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
    const Received mail = deliverOnce(peer, m);
    expectAsComposed(mail, m, peer);
    // The To is the mailbox, not any address the customer gave.
    EXPECT_EQ(mail.read.to, (MailAddresses{{QString(), kMailbox}}));
}

// The log tells the exchange but never the credentials, and reaches the hidden memo.
TEST(SmtpDelivery, diagnosticLogHidesTheCredentials) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QPlainTextEdit memo;
    DiagnosticLog log(&memo);
    deliverOnce(peer, composeRequest(requestFields(), kMailbox), &log);
    // Lets the queued log updates reach the memo before its text is compared.
    QApplication::processEvents();

    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Connected")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Disconnected")));
    // The status line of the authentication step shows only asterisks.
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Status AStatusText:=****")));
    EXPECT_TRUE(lines.contains(QStringLiteral("IdSMTP1Status AStatusText:=STARTTLS")));
    EXPECT_TRUE(lines.filter(QStringLiteral("IdSMTP1Work AWorkCount:=")).size() >= 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("IdSSLIOHandlerSocketOpenSSL1")).size() >= 1);
    // The SASL PLAIN credential is NUL, user, NUL, password. Neither the password nor this string
    // in base64 may appear in the log.
    const QByteArray plain = ('\0' + kMailbox + '\0' + kPassword).toUtf8();
    const QString all = lines.join(u'\n');
    EXPECT_FALSE(all.contains(kPassword));
    EXPECT_FALSE(all.contains(QString::fromLatin1(plain.toBase64())));
    // The memo holds exactly the log lines, joined by newlines.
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
    // With this flag the peer does not offer STARTTLS.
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
    // Every fault, a refused recipient included, costs four attempts and then one failure message.
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ko")});
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 0);
    // The log holds the last attempt only.
    EXPECT_LE(log.lines().count(QStringLiteral("IdSMTP1Connected")), 1);

    switch (fault) {
    case Fault::LoginRefused:
        // A wrong password is refused on each of the four connections and tried again each time.
        EXPECT_EQ(peer.count(QStringLiteral("AUTH")), 4);
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 4);
        break;
    case Fault::NoStartTls:
        EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 4);
        // No AUTH reaches the peer where TLS was not set up, so the password is never sent
        // unencrypted.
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

    // The attempt's error: an Italian sentence naming the server, then libcurl's own text.
    const QString server =
        QStringLiteral("server di posta %1:%2").arg(settings.Host).arg(settings.Porta);
    const std::map<Fault, QString> sentence{
        {Fault::LoginRefused, QStringLiteral("Il %1 ha rifiutato l'accesso: ")},
        {Fault::NoStartTls, QStringLiteral("Il %1 non offre una connessione protetta: ")},
        {Fault::UntrustedCertificate, QStringLiteral("Il certificato del %1 non è attendibile")},
        {Fault::NobodyListening, QStringLiteral("Impossibile collegarsi al %1 (connessione "
                                                "rifiutata o server non raggiungibile): "
                                                "verificare la connessione")},
        {Fault::RecipientRefused,
         QStringLiteral("Il %1 ha rifiutato il destinatario (risposta 550): ")}};
    // One more single attempt, without a log, gives the error text that is checked. The
    // untrusted-certificate and nobody-listening sentences have no ": " at the end; the other
    // three end in one, with the detail after it.
    const QString error = F_InviaSMTP(m, settings, nullptr);
    EXPECT_TRUE(error.startsWith(sentence.at(fault).arg(server))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral(" Dettaglio: "))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, SmtpFailure,
                         testing::Values(Fault::LoginRefused, Fault::NoStartTls,
                                         Fault::UntrustedCertificate, Fault::NobodyListening,
                                         Fault::RecipientRefused));

// A server that accepts the connection and never greets: four attempts, each cut by the
// connect time-out, each announced as it starts.
TEST(SmtpSilentServer, fourShortAttemptsEachAnnounced) {
    const TestSupport::LoopbackSocket silent(true);
    ServerConfig servers;
    servers.smtpHost = QStringLiteral("127.0.0.1");
    servers.smtpPort = silent.port();
    // A 300 ms connect time-out, which newSmtpSettings copies into ConnectTimeoutMs.
    servers.smtpConnectTimeoutMs = 300;
    const rSMTP settings = newSmtpSettings(servers);
    EXPECT_EQ(settings.ConnectTimeoutMs, 300);

    RecordingMessages messages;
    QStringList announced;
    qsizetype reportsAtTheEnd = -1;
    int attempts = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(F_InviaMail(composeRequest(requestFields(), kMailbox), settings, nullptr, messages,
                             nullptr, QStringLiteral("ok"), QStringLiteral("ko"), &attempts,
                             nullptr, [&](int attempt, int of) {
                                 if (attempt == 0)
                                     reportsAtTheEnd = messages.shown.size();
                                 else
                                     announced << sendingStatusText(attempt, of);
                             }));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(attempts, 4);
    EXPECT_EQ(announced, (QStringList{QStringLiteral("Invio in corso... tentativo 1 di 4"),
                                      QStringLiteral("Invio in corso... tentativo 2 di 4"),
                                      QStringLiteral("Invio in corso... tentativo 3 di 4"),
                                      QStringLiteral("Invio in corso... tentativo 4 di 4")}));
    // The end of the series is told before the report comes up.
    EXPECT_EQ(reportsAtTheEnd, 0);
    // Four attempts cut at 300 ms each take at least 1200 ms, less 50 ms of slack for the timer.
    // The 4000 ms bound shows that no attempt waits for a longer default time-out.
    EXPECT_GE(took, 4 * 300 - 50);
    EXPECT_LT(took, 4000);
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ko")});
    // With no greeting, a single attempt reports a time-out naming the host and port.
    EXPECT_TRUE(F_InviaSMTP(composeRequest(requestFields(), kMailbox), settings, nullptr)
                    .startsWith(QStringLiteral("Il server di posta 127.0.0.1:%1 non ha risposto "
                                               "in tempo")
                                    .arg(silent.port())));
}
