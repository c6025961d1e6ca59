// The run's diagnostics record and the "Diagnostica" window: its bound, a real delivery to the
// SMTP peer with the login masked, and the same text on the clipboard and in a saved file.
#include "DiagnosticsWindow.h"
#include "MailWire.h"
#include "SmtpDelivery.h"
#include "SmtpTestPeer.h"

#include "FindControl.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace HelpZelvanni;
using namespace SmtpTest;

namespace {

// Fixed instant used both as the record's clock and as the mail's render time, so every stamp in
// the expected text below reads 12:00:00 and the comparison can be exact.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0));

// Builds the header context from a program name, an install folder and the server config. Passing
// {} gives a context with no servers, as in the bound test and the window test.
DiagnosticsContext contextFor(const ServerConfig& servers) {
    return {QStringLiteral("Help_Zelvanni 5.0"), QStringLiteral("/opt/hz"), servers};
}

// A small message whose subject is the one the window must show on its "Invio a … di" line.
SmtpMessage shortRequest() {
    SmtpMessage m;
    m.fromAddress = kMailbox;
    m.fromName = QStringLiteral("Mario Rossi");
    m.to = QStringLiteral("stampanti@zelvanni.example");
    m.subject = QStringLiteral("Stampante ferma");
    m.body = QStringLiteral("Non stampa.\r\n");
    return m;
}

// Every form in which a password could leak into the text.
void expectNoSecret(const QString& text) {
    // This is the SASL PLAIN payload: a NUL, the mailbox, a NUL, then the password. Its base64
    // form is what an AUTH PLAIN line would carry. The password's own base64, as an AUTH LOGIN
    // answer sends it, and two further fixed strings are checked as well.
    const QByteArray plain = ('\0' + kMailbox + '\0' + kPassword).toUtf8();
    for (const QString& secret : {kPassword, QString::fromLatin1(plain.toBase64()),
                                  QString::fromLatin1(kPassword.toUtf8().toBase64()),
                                  QStringLiteral("brin6k4QZ8"), QStringLiteral("%91!~~Rm")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

} // namespace

// Here 240 bytes at 60 per line holds four lines. Seven lines are added in all: two in the first
// entry and five in the second. Three must therefore go, oldest first: both lines of the first
// entry, then b1.
TEST(Diagnostics, pastTheBoundTheOldestLinesGoFirst_andAnOpenEntryKeepsItsTitle) {
    // 30 UTF-16 characters per line with the stamp: 60 bytes; the bound holds four lines.
    Diagnostics record(240, [] { return kNoon; });
    {
        // The entry is scoped so that it is closed before the second begins. Only a closed entry
        // may be dropped whole, title included.
        const Diagnostics::Entry first = record.begin(Diagnostics::Section::Mail, "primo");
        first.add(QStringLiteral("riga a1 ......."));
        first.add(QStringLiteral("riga a2 ......."));
    }
    const Diagnostics::Entry second = record.begin(Diagnostics::Section::Mail, "secondo");
    for (const char* line : {"riga b1 .......", "riga b2 .......", "riga b3 .......",
                             "riga b4 .......", "riga b5 ......."})
        second.add(QString::fromLatin1(line));

    // The text is read per section, so the Update section, which was never written, comes back
    // empty.
    const QString text = record.text(Diagnostics::Section::Mail);
    // The closed first entry went whole; the open one lost its oldest line, not its title.
    EXPECT_FALSE(text.contains(QStringLiteral("primo"))) << text.toStdString();
    // Layout: the entry's title with a full date stamp, then a note counting the lines this entry
    // lost, then each kept line under a time stamp with milliseconds, indented four spaces.
    EXPECT_EQ(text, QStringLiteral("2026-12-13 12:00:00 secondo\n"
                                   "    (1 righe precedenti scartate per il limite di memoria)\n"
                                   "    12:00:00.000   riga b2 .......\n"
                                   "    12:00:00.000   riga b3 .......\n"
                                   "    12:00:00.000   riga b4 .......\n"
                                   "    12:00:00.000   riga b5 .......\n"));
    // The count is the record's running total of 3 (two from the first entry plus b1), not the 1
    // noted under the open entry.
    EXPECT_EQ(record.droppedLines(), 3);
    EXPECT_TRUE(record.text(Diagnostics::Section::Update).isEmpty());
    // The full report text gives the same running total in its explanation of the bound.
    EXPECT_TRUE(diagnosticsText(contextFor({}), record, kNoon)
                    .contains(QStringLiteral("le righe più vecchie vengono scartate (finora 3)")));
}

// One delivery scenario: the password the peer accepts, the reply it gives to the login, and the
// words expected on the entry's outcome line.
struct SendCase {
    const char* name;
    QString peerPassword;
    QString reply;   // the server's answer to the login
    QString outcome; // on the entry's "Esito" line
};

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class DiagnosticsOfASend : public testing::TestWithParam<SendCase> {};

TEST_P(DiagnosticsOfASend, showsTheDialogueWithTheLoginMasked) {
    const SendCase& c = GetParam();
    SmtpPeer peer({}, c.peerPassword);
    ASSERT_GT(peer.port(), 0);
    // The run record is shared by the whole process, so it is cleared first. Otherwise lines from
    // earlier deliveries would appear in this window's text.
    Diagnostics::run().clear();

    const QString error =
        sendMail(renderMail(shortRequest(), kNoon), newSmtpSettings(peer.servers()), nullptr);
    // A send succeeds exactly when the login reply is a 2xx: "235" gives an empty error, "535"
    // gives a non-empty one.
    EXPECT_EQ(error.isEmpty(), c.reply.startsWith(u'2')) << error.toStdString();

    RecordingMessages messages;
    ScriptedFileDialog files;
    DiagnosticsWindow window(contextFor(peer.servers()), Diagnostics::run(),
                             Services{&messages, nullptr, &files});
    const QString text = window.text();
    const QString port = QString::number(peer.port());
    // Every case must show the configured server, the send line for the subject, the STARTTLS
    // command and the server's login reply as a "< " line.
    for (const QString& expected :
         {QStringLiteral("Posta (SMTP): localhost:%1, utente %2, STARTTLS").arg(port, kMailbox),
          QStringLiteral("Invio a localhost:%1 di \"Stampante ferma\"").arg(port),
          QStringLiteral("> STARTTLS"), QStringLiteral("< ") + c.reply})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n"
                                             << text.toStdString();
    // The login goes masked, on the AUTH line itself or on the line answering the challenge.
    const QStringList lines = text.split(u'\n');
    // The client's AUTH command, marked "> ", starts the login exchange. Without it the masking
    // checks below cannot run.
    const auto auth = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
        return l.contains(QStringLiteral("> AUTH "));
    });
    ASSERT_NE(auth, lines.end()) << text.toStdString();
    // If the AUTH line itself is not masked, the credentials go in a later client answer. The
    // first indented "   > " line after it must then end in the mask.
    if (!auth->endsWith(QStringLiteral(" ****"))) {
        const auto answer = std::find_if(auth + 1, lines.end(), [](const QString& l) {
            return l.contains(QStringLiteral("   > "));
        });
        ASSERT_NE(answer, lines.end());
        EXPECT_TRUE(answer->endsWith(QStringLiteral("   > ****"))) << answer->toStdString();
    }
    // One send produces exactly one outcome line. A second one would mean the entry was written
    // twice.
    const QStringList outcome = lines.filter(QStringLiteral("   Esito: "));
    ASSERT_EQ(outcome.size(), 1) << text.toStdString();
    EXPECT_TRUE(outcome.front().contains(c.outcome)) << outcome.front().toStdString();
    expectNoSecret(text);
}

// The lambda names each instance after its case, giving
// Outcomes/DiagnosticsOfASend.showsTheDialogueWithTheLoginMasked/accepted and …/loginRefused.
INSTANTIATE_TEST_SUITE_P(Outcomes, DiagnosticsOfASend,
                         testing::Values(SendCase{"accepted", kPassword, QStringLiteral("235"),
                                                  QStringLiteral("messaggio accettato dal server")},
                                         SendCase{"loginRefused", QStringLiteral("un'altra"),
                                                  QStringLiteral("535"),
                                                  QStringLiteral("ha rifiutato l'accesso")}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks that the text a user copies and the file they save are the same, and that the folder
// stays empty until the save button is pressed.
TEST(DiagnosticsWindow, copyAndSaveGiveTheSameText_andNothingIsWrittenUnasked) {
    Diagnostics record;
    record.begin(Diagnostics::Section::Update, QStringLiteral("Aggiornamento da ftp:21"))
        .add(QStringLiteral("< 550 Non trovato: «relsrv.txt»"));
    RecordingMessages messages;
    ScriptedFileDialog files;
    QTemporaryDir dir;
    DiagnosticsWindow window(contextFor({}), record, Services{&messages, nullptr, &files});
    // Building the window must not write anything into the folder on its own.
    EXPECT_TRUE(dir.isValid() && QDir(dir.path()).isEmpty());

    control<QPushButton>(window, "BtnCopia")->click();
    // A non-ASCII letter in the file name checks that the path chosen in the dialog is used as
    // given.
    const QString path = dir.filePath(QStringLiteral("diagnostica è.txt"));
    files.answers = {path};
    control<QPushButton>(window, "BtnSalva")->click();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();

    EXPECT_TRUE(window.text().contains(QStringLiteral("«relsrv.txt»")));
    // The clipboard, the saved file and the window must all agree. The file is compared byte for
    // byte against the UTF-8 of the window's text.
    EXPECT_EQ(QApplication::clipboard()->text(), window.text());
    EXPECT_EQ(bytes, window.text().toUtf8());
    // The name suggested in the save dialog starts with "diagnostica-".
    EXPECT_TRUE(files.lastSuggested.startsWith(QStringLiteral("diagnostica-")));
    // A successful copy and save show no message at all.
    EXPECT_EQ(messages.shown, QStringList());

    // A cancelled dialog writes nothing; a folder that cannot be written is told in Italian.
    control<QPushButton>(window, "BtnSalva")->click();
    // The second click has no scripted path left to answer it, so it acts as a cancelled dialog.
    // Only the first file exists afterwards.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("diagnostica è.txt")});
    // The subfolder "manca" does not exist, so the save fails and exactly one Italian message is
    // shown.
    files.answers = {dir.filePath(QStringLiteral("manca/diagnostica.txt"))};
    control<QPushButton>(window, "BtnSalva")->click();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(
        messages.shown.front().startsWith(QStringLiteral("La diagnostica non si può salvare")));
}
