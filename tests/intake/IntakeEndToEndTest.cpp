// The whole loop: the client's own composer sends a new request, an offer and a communication
// to a real SMTP server; helpdesk-intake reads what it received; the reference server's
// interventions statement, through the client library, then lists the new interventions and
// the activity. A second intake run changes nothing.
#include "../server/ServerTestSupport.h"

#include "CloudDb.h"
#include "RequestMessage.h"
#include "SmtpDelivery.h"
#include "SmtpTestPeer.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

using namespace HelpZelvanni;
using namespace Kestova::CloudDb;
namespace fs = std::filesystem;

namespace {

// One intervention as the statement returns it, keyed by its "ID Intervento" in the map built
// below.
struct Row {
    std::string title, state, nextActivity;
};

// "ID Intervento" -> what the interventions window shows of it.
std::map<std::int64_t, Row> activeInterventions(int port) {
    // Each call opens its own connection and closes it before returning, so every snapshot
    // (before, after, again, and after --watch) reads the server's state at that moment. The query
    // below finds the connection by the name set here, so the two names must match.
    TXCloudConnection conn;
    conn.SetConnectionName("QN7");
    conn.SetHost("127.0.0.1");
    conn.SetPort(port);
    conn.SetDatabaseName("Help_Zelvanni");
    conn.SetUserName("help_zelvanni");
    conn.SetPassword("%91!~~Rm");
    conn.SetEncryptionType(static_cast<TCloudDbTcpIpEncryptionType>(3));
    conn.Open();
    TXCloudQuery query;
    query.SetConnectionName("QN7");
    query.SetSQL(ServerTest::interventionsStatement());
    query.Open();
    std::map<std::int64_t, Row> rows;
    // Rows are keyed by id, so a repeated id keeps only its last row; the size checks below count
    // distinct ids.
    for (query.First(); !query.Eof(); query.Next()) {
        rows[query.FieldByName("ID Intervento").AsInteger()] = {
            query.FieldByName("Titolo").AsString(), query.FieldByName("Stato").AsString(),
            query.FieldByName("Prossima Attivita` (Tecnico)").AsString()};
    }
    conn.Close();
    return rows;
}

// Every message shares these requester, contact and category fields; only the mail type and the
// title differ, which is how the created interventions are told apart later.
RequestFields request(const QString& type, const QString& title) {
    RequestFields f;
    f.mailType = type;
    f.title = title;
    f.descriptionLines = {QStringLiteral("Il PC della reception si blocca"),
                          QStringLiteral("all'avvio del gestionale.")};
    f.contactTime = QStringLiteral("mattina");
    f.requester = QStringLiteral("Mario Rossi");
    f.telephone = QStringLiteral("039 6081042");
    f.vatNumber = QStringLiteral("01234567890");
    f.senderAddress = QStringLiteral("mario.rossi@officinedemo.example");
    f.reference = QStringLiteral("PC-REC-01");
    f.category = QStringLiteral("HARDWARE");
    f.buttonCategory = QStringLiteral("HARDWARE");
    f.recipient = SmtpTest::kMailbox;
    return f;
}

// Paths are single-quoted so spaces survive the shell, and `2>` truncates `log` on each run, so
// after the second run the log holds only that run's messages. The result is std::system's raw
// status, where 0 means success.
int runIntake(const fs::path& db, const fs::path& maildir, const fs::path& log) {
    const std::string command = std::string(HZ_INTAKE_EXE) + " --db '" + db.string() +
                                "' --maildir '" + maildir.string() + "' --allegati '" +
                                (maildir / "allegati").string() + "' 2> '" + log.string() + "'";
    return std::system(command.c_str());
}

} // namespace

TEST(IntakeEndToEnd, requestsSentByTheClientShowUpAmongTheActiveInterventions) {
    ServerTest::TempDir dir;
    const fs::path db = dir.path() / "helpdesk.sqlite";
    const fs::path demo = ServerTest::sourceDir() / "server/demo";
    ServerTest::ServerProcess server({"--port", "0", "--db", db.string(), "--init-sql",
                                      (demo / "schema.sql").string(), "--init-sql",
                                      (demo / "data.sql").string()});
    // Intervention 31011 comes from the demo data and starts with no next activity, so a value
    // there later can only come from the communication.
    const auto before = activeInterventions(server.port());
    ASSERT_EQ(before.count(31011), 1u);
    ASSERT_EQ(before.at(31011).nextActivity, "");

    SmtpTest::SmtpPeer peer;
    ASSERT_NE(peer.port(), 0);
    const rSMTP settings = newSmtpSettings(peer.servers());
    const QString attachment = QString::fromStdString((dir.path() / "schermata.png").string());
    { std::ofstream(attachment.toStdString(), std::ios::binary) << std::string("\x89PNG\r\n", 6); }
    SmtpMessage newRequest =
        composeRequest(request(kMailTypeRequest, QStringLiteral("Gestionale bloccato è urgente")),
                       SmtpTest::kMailbox);
    newRequest.attachments = {attachment};
    CommunicationFields note;
    note.interventionNumber = QStringLiteral("31011");
    note.title = QStringLiteral("Ancora inceppata");
    note.textLines = {QStringLiteral("Si è inceppata di nuovo stamattina.")};
    note.vatNumber = QStringLiteral("01234567890");
    note.senderAddress = QStringLiteral("mario.rossi@officinedemo.example");
    // The sending order is fixed: request, offer, then communication. The peer numbers them 1, 2
    // and 3, and the log checks below rely on 1.eml and 3.eml.
    for (const SmtpMessage& message :
         {newRequest,
          composeRequest(request(kMailTypeOffer, QStringLiteral("Nuovo NAS")), SmtpTest::kMailbox),
          composeCommunication(note, SmtpTest::kMailbox)}) {
        // An empty string means the send succeeded; any other value is the error text and stops
        // the test.
        ASSERT_EQ(F_InviaSMTP(message, settings, nullptr), QString());
    }

    // The files the mail server kept, in the folder the intake reads.
    const fs::path maildir = dir.path() / "posta";
    fs::create_directories(maildir);
    // Message n from the peer is saved as n.eml, so the file names keep the sending order.
    for (int n = 1; n <= 3; ++n) {
        const QByteArray raw = peer.message(n);
        ASSERT_FALSE(raw.isEmpty()) << n;
        std::ofstream(maildir / (std::to_string(n) + ".eml"), std::ios::binary)
            .write(raw.constData(), raw.size());
    }
    const fs::path log = dir.path() / "intake.log";
    ASSERT_EQ(runIntake(db, maildir, log), 0);
    std::ifstream logFile(log);
    const std::string logText{std::istreambuf_iterator<char>(logFile), {}};
    EXPECT_NE(logText.find("1.eml: elaborato: creato l'intervento"), std::string::npos) << logText;
    EXPECT_NE(logText.find("3.eml: elaborato: aggiunta un'attività all'intervento 31011"),
              std::string::npos)
        << logText;

    const auto after = activeInterventions(server.port());
    // Two new rows: the request and the offer each create an intervention, while the communication
    // only adds an activity to 31011.
    ASSERT_EQ(after.size(), before.size() + 2);
    std::vector<std::int64_t> added;
    for (const auto& [id, row] : after) {
        if (before.count(id) == 0)
            added.push_back(id);
    }
    ASSERT_EQ(added.size(), 2u);
    // std::map iterates ids in ascending order, so added[0] is the lower id. Checking that the
    // other is one higher, together with the titles, shows the request got its id before the
    // offer.
    const std::int64_t first = added[0];
    ASSERT_EQ(added[1], first + 1);
    EXPECT_EQ(after.at(first).title, "Gestionale bloccato è urgente");
    EXPECT_EQ(after.at(first).state, "Nuova");
    EXPECT_EQ(after.at(first + 1).title, "Nuovo NAS");
    EXPECT_EQ(after.at(first + 1).state, "Nuova");
    EXPECT_NE(after.at(31011).nextActivity.find("(Marco Bianchi)"), std::string::npos)
        << after.at(31011).nextActivity;
    EXPECT_TRUE(fs::exists(maildir / "allegati" / std::to_string(first) / "schermata.png"));

    // The same three messages again, as an outbox resends them: nothing changes.
    for (int n = 1; n <= 3; ++n) {
        // Processed files sit under "elaborati". Copying them back under new names gives the
        // intake new files with the same content, and the unchanged results show it treats them as
        // already handled.
        fs::copy_file(maildir / "elaborati" / (std::to_string(n) + ".eml"),
                      maildir / (std::to_string(n) + "-ancora.eml"));
    }
    ASSERT_EQ(runIntake(db, maildir, log), 0);
    const auto again = activeInterventions(server.port());
    EXPECT_EQ(again.size(), after.size());
    EXPECT_EQ(again.at(31011).nextActivity, after.at(31011).nextActivity);
    std::ifstream secondLog(log);
    const std::string secondText{std::istreambuf_iterator<char>(secondLog), {}};
    // The second run rewrote the log, so no "creato" means that run created no intervention.
    EXPECT_EQ(secondText.find("creato"), std::string::npos) << secondText;

    // --watch: a message that arrives while the intake waits is taken on its next pass.
    QProcess watcher;
    // These are runIntake's arguments plus --watch 1. It runs as a QProcess so it keeps going
    // while a file is dropped in, and can be terminated afterwards.
    watcher.start(QStringLiteral(HZ_INTAKE_EXE),
                  {QStringLiteral("--db"), QString::fromStdString(db.string()),
                   QStringLiteral("--maildir"), QString::fromStdString(maildir.string()),
                   QStringLiteral("--allegati"),
                   QString::fromStdString((maildir / "allegati").string()),
                   QStringLiteral("--watch"), QStringLiteral("1")});
    ASSERT_TRUE(watcher.waitForStarted());
    // The pause lets the watcher start before the new file appears, so the file is picked up on a
    // later pass.
    QThread::msleep(300);
    fs::copy_file(maildir / "elaborati" / "1.eml", maildir / "tardi.eml");
    bool taken = false;
    // Polls every 100 ms, for up to about 10 seconds, until the file reaches "elaborati".
    for (int i = 0; i < 100 && !taken; ++i) {
        QThread::msleep(100);
        taken = fs::exists(maildir / "elaborati" / "tardi.eml");
    }
    watcher.terminate();
    watcher.waitForFinished();
    EXPECT_TRUE(taken);
    // tardi.eml is a copy of 1.eml, so processing it must add no intervention.
    EXPECT_EQ(activeInterventions(server.port()).size(), after.size());
}
