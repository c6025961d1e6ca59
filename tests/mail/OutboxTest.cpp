// The outbox against a real SMTP server on loopback: what a failed send leaves, how a flush
// empties it, what it does with pairs it cannot send, and the program's --flush-outbox killed
// half-way or run twice at once.
#include "Outbox.h"
#include "MailWire.h"
#include "OutboxDelivery.h"
#include "OutboxWindow.h"
#include "Seams.h"
#include "SmtpDelivery.h"
#include "SmtpTestPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace HelpZelvanni;
using namespace SmtpTest;

namespace {

SmtpMessage request(int n, qsizetype padding = 0) {
    SmtpMessage m;
    m.fromAddress = kMailbox;
    m.fromName = QStringLiteral("App Richiesta Assistenza");
    m.to = QStringLiteral("assistenza@zelvanni.example");
    m.replyTo = QStringLiteral("mario.rossi@cliente.example");
    m.subject = QStringLiteral("Richiesta %1: stampante è ferma").arg(n);
    m.body = QStringLiteral("Descrizione Problema:\r\n") +
             QString(padding, u'x')
                 .replace(QRegularExpression(QStringLiteral("(.{70})")),
                          QStringLiteral("\\1\r\n")) +
             QStringLiteral("\r\n.\r\nfine\r\n"); // a lone dot must survive the wire
    return m;
}

// Queues `count` messages as a failed send would; returns their Message-IDs.
QStringList queue(const Outbox& outbox, int count, qsizetype padding = 0) {
    QStringList ids;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        const WireMail mail = renderMail(request(i, padding), now);
        EXPECT_EQ(outbox.put(Outbox::newId(now), mail, now.addMSecs(i), 4, QStringLiteral("x")),
                  QString());
        ids << QStringLiteral("<%1>").arg(QString::fromLatin1(mail.messageId));
    }
    return ids;
}

QStringList receivedIds(const SmtpPeer& peer) {
    QStringList ids;
    for (int n = 1; n <= peer.count(QStringLiteral("MESSAGE")); ++n)
        ids << peer.read(n).messageId;
    return ids;
}

void writeServerIni(const QString& folder, const SmtpPeer& peer) {
    QFile ini(QDir(folder).filePath(QStringLiteral("Server.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Servers]\r\nSmtpHost=localhost\r\nSmtpPort=%1\r\nSmtpCaFile=%2\r\n")
                  .arg(peer.port())
                  .arg(peer.caFile())
                  .toUtf8());
}

// The program itself, run with --flush-outbox in `folder`.
void startFlush(QProcess& process, const QString& folder) {
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(HZ_PROGRAM), {QStringLiteral("--flush-outbox")});
    ASSERT_TRUE(process.waitForStarted());
}

struct ProgramRun {
    int exitCode = -1;
    QStringList lines;
};

ProgramRun flushWithProgram(const QString& folder) {
    QProcess p;
    startFlush(p, folder);
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

void waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QThread::msleep(5);
}

} // namespace

TEST(Outbox, serverDownAtSendThenUp_exactlyOneMessageWithTheFirstAttemptsMessageId) {
    QTemporaryDir folder;
    rSMTP settings;
    {
        SmtpPeer down;
        ASSERT_GT(down.port(), 0);
        settings = newSmtpSettings(down.servers());
    } // stopped: nobody listens on its port any more
    RecordingMessages messages;
    OutboxSlot slot(folder.path());
    EXPECT_FALSE(F_InviaMail(request(1), settings, nullptr, messages, nullptr, QStringLiteral("ok"),
                             QStringLiteral("ko"), nullptr, &slot));
    EXPECT_EQ(messages.shown, QStringList{QStringLiteral("ko") + outboxKeptSentence()});

    const Outbox outbox(folder.path());
    ASSERT_EQ(outbox.entries().size(), 1);
    const OutboxEntry kept = outbox.entries().front();
    EXPECT_EQ(kept.id, slot.queuedId());
    EXPECT_EQ(kept.attempts, 4);
    EXPECT_FALSE(kept.lastError.isEmpty());
    EXPECT_EQ(kept.from, kMailbox);
    EXPECT_EQ(kept.to, QStringList{QStringLiteral("assistenza@zelvanni.example")});
    const QByteArray firstId = headerOf(outbox.bytes(kept.id), "Message-ID");
    ASSERT_FALSE(firstId.isEmpty());
    const QByteArray keptBytes = outbox.bytes(kept.id);

    SmtpPeer up;
    ASSERT_GT(up.port(), 0);
    const FlushReport report = flushOutbox(outbox, newSmtpSettings(up.servers()), nullptr);
    ASSERT_EQ(report.outcomes.size(), 1);
    EXPECT_TRUE(report.outcomes[0].sent) << report.outcomes[0].error.toStdString();
    EXPECT_EQ(report.left, 0);
    EXPECT_EQ(flushOutbox(outbox, newSmtpSettings(up.servers()), nullptr).outcomes.size(), 0);
    ASSERT_EQ(up.count(QStringLiteral("MESSAGE")), 1);
    const ReadMail mail = up.read(1);
    EXPECT_EQ(mail.messageId, QString::fromLatin1(firstId));
    EXPECT_EQ(mail.subject, request(1).subject);
    EXPECT_EQ(mail.body, request(1).body);
    EXPECT_EQ(mail.defects, QStringList());
    EXPECT_EQ(up.message(1), keptBytes); // the .eml is what goes on the wire
}

enum class Refusal { LoginRefused, NoStartTls };

class RefusedDelivery : public ::testing::TestWithParam<Refusal> {};

// Kept with the delivery's own reason; a flush against the same server keeps it and counts.
TEST_P(RefusedDelivery, keptWithTheReason) {
    const bool login = GetParam() == Refusal::LoginRefused;
    SmtpPeer peer(login ? QStringList{} : QStringList{QStringLiteral("--no-starttls")},
                  login ? QStringLiteral("altra") : kPassword);
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    RecordingMessages messages;
    OutboxSlot slot(folder.path());
    EXPECT_FALSE(F_InviaMail(request(1), newSmtpSettings(peer.servers()), nullptr, messages,
                             nullptr, QStringLiteral("ok"), QStringLiteral("ko"), nullptr, &slot));
    const Outbox outbox(folder.path());
    ASSERT_EQ(outbox.entries().size(), 1);
    const QString reason = outbox.entries().front().lastError;
    EXPECT_FALSE(reason.isEmpty());
    if (login) {
        EXPECT_TRUE(reason.contains(QStringLiteral("535"))) << reason.toStdString();
    }

    const FlushReport report = flushOutbox(outbox, newSmtpSettings(peer.servers()), nullptr);
    ASSERT_EQ(report.outcomes.size(), 1);
    EXPECT_FALSE(report.outcomes[0].sent);
    EXPECT_EQ(report.outcomes[0].error, reason);
    EXPECT_EQ(report.left, 1);
    EXPECT_EQ(outbox.entries().front().attempts, 5);
    EXPECT_EQ(outbox.entries().front().lastError, reason);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedDelivery,
                         ::testing::Values(Refusal::LoginRefused, Refusal::NoStartTls),
                         [](const auto& info) {
                             return std::string(info.param == Refusal::LoginRefused ? "loginRefused"
                                                                                    : "noStartTls");
                         });

// Broken JSON, a .json without its .eml, an .eml without its .json: each reported by the
// program, none sent, none deleted; the good pair beside them goes.
TEST(Outbox, brokenPairsAreReportedNeverSentNeverDeleted) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    writeServerIni(folder.path(), peer);
    const Outbox outbox(folder.path());
    queue(outbox, 1);
    const QByteArray eml = renderMail(request(9), QDateTime::currentDateTime()).bytes;
    const QMap<QString, QByteArray> broken{
        {QStringLiteral("rotto.json"), "{\"from\": \"a@b\", \"to\": [\"c@d\"], "},
        {QStringLiteral("rotto.eml"), eml},
        {QStringLiteral("senza-eml.json"), "{\"from\": \"a@b\", \"to\": [\"c@d\"]}"},
        {QStringLiteral("senza-json.eml"), eml},
        {QStringLiteral("senza-destinatari.json"), "{\"from\": \"a@b\", \"to\": []}"},
        {QStringLiteral("senza-destinatari.eml"), eml},
    };
    for (auto it = broken.begin(); it != broken.end(); ++it) {
        QFile f(QDir(outbox.folder()).filePath(it.key()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }

    const ProgramRun run = flushWithProgram(folder.path());
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 5) << run.lines.join(u'\n').toStdString();
    EXPECT_EQ(run.lines.filter(QStringLiteral(": inviata")).size(), 1);
    EXPECT_EQ(run.lines.filter(QStringLiteral(": non inviata (")).size(), 4);
    EXPECT_EQ(run.lines.filter(QStringLiteral("non è leggibile")).size(), 1);
    EXPECT_EQ(run.lines.filter(QStringLiteral("manca il file senza-eml.eml")).size(), 1);
    EXPECT_EQ(run.lines.filter(QStringLiteral("manca il file senza-json.json")).size(), 1);
    EXPECT_EQ(run.lines.filter(QStringLiteral("\"to\"")).size(), 1);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);
    for (auto it = broken.begin(); it != broken.end(); ++it) {
        QFile f(QDir(outbox.folder()).filePath(it.key()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.key().toStdString();
        EXPECT_EQ(f.readAll(), it.value());
    }
    for (const OutboxEntry& e : outbox.entries())
        EXPECT_FALSE(e.problem.isEmpty()) << e.id.toStdString();
}

TEST(Outbox, twoProgramsFlushingTheSameFolder_oneDeliveryEach) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    writeServerIni(folder.path(), peer);
    const QStringList ids = queue(Outbox(folder.path()), 20);
    QProcess first;
    QProcess second;
    startFlush(first, folder.path());
    startFlush(second, folder.path());
    ASSERT_TRUE(first.waitForFinished(120000) && second.waitForFinished(120000));
    QStringList received = receivedIds(peer);
    EXPECT_EQ(received.size(), 20);
    received.sort();
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Outbox(folder.path()).entries().size(), 0);
}

// Killed while it sends: after a second run every message arrived, none is lost, and the one
// that may have been accepted just before the kill comes again with its own Message-ID.
TEST(Outbox, killedWhileSending_nothingLostAtMostTheMessageInFlightTwice) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    writeServerIni(folder.path(), peer);
    const QStringList ids = queue(Outbox(folder.path()), 30, 50 * 1024);
    QProcess flush;
    startFlush(flush, folder.path());
    waitFor([&] { return peer.count(QStringLiteral("MESSAGE")) >= 3; }, 60000);
    flush.kill(); // SIGKILL
    flush.waitForFinished();
    const int beforeRestart = peer.count(QStringLiteral("MESSAGE"));
    EXPECT_GE(beforeRestart, 3);
    EXPECT_LT(beforeRestart, 30) << "the kill came too late to test anything";
    for (const OutboxEntry& e : Outbox(folder.path()).entries())
        EXPECT_EQ(e.problem, QString());

    const ProgramRun again = flushWithProgram(folder.path());
    EXPECT_EQ(again.exitCode, 0);
    const QStringList received = receivedIds(peer);
    EXPECT_LE(received.size(), 31);
    EXPECT_EQ(QSet<QString>(received.begin(), received.end()),
              QSet<QString>(ids.begin(), ids.end()));
    EXPECT_EQ(Outbox(folder.path()).entries().size(), 0);
}

// Killed at many moments while it rewrites the entries' state (each failed attempt does): every
// entry is still whole and sendable afterwards.
TEST(Outbox, killedWhileWritingEntries_noHalfWrittenEntry) {
    QTemporaryDir folder;
    {
        SmtpPeer down;
        writeServerIni(folder.path(), down);
    } // nobody listens: every attempt fails at once and rewrites its entry
    const Outbox outbox(folder.path());
    queue(outbox, 200); // enough that a run outlasts the later kills
    int attemptsBefore = 0;
    for (const OutboxEntry& e : outbox.entries())
        attemptsBefore += e.attempts;
    for (int round = 0; round < 12; ++round) {
        QProcess flush;
        startFlush(flush, folder.path());
        QThread::msleep(static_cast<unsigned long>(30 + round * 30));
        flush.kill();
        flush.waitForFinished();
        const QList<OutboxEntry> entries = outbox.entries();
        ASSERT_EQ(entries.size(), 200) << "round " << round;
        for (const OutboxEntry& e : entries)
            ASSERT_EQ(e.problem, QString()) << "round " << round << ": " << e.id.toStdString();
    }
    int attemptsAfter = 0;
    for (const OutboxEntry& e : outbox.entries())
        attemptsAfter += e.attempts;
    EXPECT_GT(attemptsAfter, attemptsBefore) << "no round was killed while writing";
    EXPECT_LT(attemptsAfter, attemptsBefore + 12 * 200) << "every run ended before its kill";
}

namespace {

class ScriptedChoices : public IOutboxChoices {
public:
    bool confirm(QWidget*, const QString& question) override {
        asked << question;
        return answer;
    }
    QString saveAs(QWidget*, const QString& suggested) override {
        suggestions << suggested;
        return saveTo;
    }
    bool answer = false;
    QString saveTo;
    QStringList asked;
    QStringList suggestions;
};

} // namespace

// The window lists every pair, the broken one with its reason; deleting asks first; saving and
// opening use the .eml; "Invia ora" sends and the list follows.
TEST(OutboxWindow, listsDeletesAfterAskingSavesOpensAndSends) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    const Outbox outbox(folder.path());
    queue(outbox, 2);
    QDir().mkpath(outbox.folder());
    QFile broken(QDir(outbox.folder()).filePath(QStringLiteral("rotto.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{");
    broken.close();

    RecordingMessages messages;
    RecordingShell shell;
    ScriptedChoices choices;
    int sendRequests = 0;
    OutboxWindow window(folder.path(), Services{&messages, &shell, nullptr}, choices, [&] {
        ++sendRequests;
        flushOutbox(outbox, newSmtpSettings(peer.servers()), nullptr);
    });
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Richieste in uscita"));
    ASSERT_EQ(window.rows(), 3);
    const QList<OutboxEntry> entries = outbox.entries();
    QStringList subjects;
    for (int row = 0; row < 3; ++row)
        subjects << window.rowTexts(row).at(1);
    EXPECT_TRUE(subjects.contains(request(0).subject));
    EXPECT_TRUE(subjects.contains(request(1).subject));
    const int brokenRow = static_cast<int>(subjects.indexOf(QString()));
    ASSERT_GE(brokenRow, 0);
    EXPECT_TRUE(
        window.rowTexts(brokenRow).at(3).startsWith(QStringLiteral("non si può inviare: ")));
    const int firstRow = static_cast<int>(subjects.indexOf(request(0).subject));
    EXPECT_EQ(window.rowTexts(firstRow).at(2), QStringLiteral("4"));
    EXPECT_EQ(window.rowTexts(firstRow).at(3), QStringLiteral("x"));

    // Open and save the selected message's .eml.
    window.selectRow(firstRow);
    const QString id = outbox.entries().at(firstRow).id;
    window.openSelected();
    EXPECT_EQ(shell.opened, QStringList{outbox.emlPath(id)});
    choices.saveTo = QDir(folder.path()).filePath(QStringLiteral("copia.eml"));
    window.saveSelected();
    EXPECT_EQ(choices.suggestions, QStringList{id + QStringLiteral(".eml")});
    QFile saved(choices.saveTo);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), outbox.bytes(id));

    // "Elimina": a "no" keeps it, a "yes" removes it.
    window.deleteSelected();
    EXPECT_EQ(choices.asked.size(), 1);
    EXPECT_TRUE(choices.asked.front().contains(request(0).subject));
    EXPECT_EQ(window.rows(), 3);
    choices.answer = true;
    window.deleteSelected();
    EXPECT_EQ(window.rows(), 2);
    EXPECT_FALSE(QFile::exists(outbox.emlPath(id)));

    // "Invia ora": the good one goes, the broken one stays listed.
    window.sendNow();
    EXPECT_EQ(sendRequests, 1);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);
    ASSERT_EQ(window.rows(), 1);
    EXPECT_EQ(window.rowTexts(0).at(1), QString());
    EXPECT_EQ(messages.shown, QStringList());

    // "Diagnostica" shows only where the program gives it a window to open.
    auto* diagnostics = window.findChild<QPushButton*>(QStringLiteral("BtnDiagnostica"));
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_TRUE(diagnostics->isHidden());
    int diagnosticsOpened = 0;
    window.setDiagnosticsOpener([&] { ++diagnosticsOpened; });
    EXPECT_FALSE(diagnostics->isHidden());
    diagnostics->click();
    EXPECT_EQ(diagnosticsOpened, 1);
}

// The running program's schedule: the first run right away, and the count it reports after.
TEST(OutboxScheduler, sendsAtStartAndCountsWhatIsLeftBrokenOnesIncluded) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    QTemporaryDir folder;
    const Outbox outbox(folder.path());
    queue(outbox, 2);
    QFile broken(outbox.jsonPath(QStringLiteral("rotto")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[");
    broken.close();
    OutboxScheduler scheduler(folder.path(), newSmtpSettings(peer.servers()));
    EXPECT_EQ(scheduler.waiting(), 3);
    QList<int> reported;
    QObject::connect(&scheduler, &OutboxScheduler::waitingChanged,
                     [&](int waiting) { reported << waiting; });
    scheduler.start();
    QElapsedTimer t;
    t.start();
    while (reported.isEmpty() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(reported, QList<int>{1}); // the broken pair stays in sight
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 2);
}

// A message kept while the program runs (a form's failed send) is counted at once and put on
// the schedule, the outbox folder made meanwhile included: it does not wait for the next start.
TEST(OutboxScheduler, aMessageKeptBetweenRunsIsCountedAndScheduled) {
    QTemporaryDir folder;
    ServerConfig nobody;
    nobody.smtpHost = QStringLiteral("127.0.0.1");
    nobody.smtpPort = 1;
    OutboxScheduler scheduler(folder.path(), newSmtpSettings(nobody));
    QList<int> reported;
    QObject::connect(&scheduler, &OutboxScheduler::waitingChanged,
                     [&](int waiting) { reported << waiting; });
    auto waitFor = [&](qsizetype reports) {
        QElapsedTimer t;
        t.start();
        while (reported.size() < reports && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    EXPECT_FALSE(scheduler.nextRun().has_value());
    const Outbox outbox(folder.path());
    queue(outbox, 1); // the first message makes the folder
    waitFor(1);
    EXPECT_EQ(reported, QList<int>{1});
    // The first pause, a minute (Qt's coarse timers may add a few per cent).
    ASSERT_TRUE(scheduler.nextRun().has_value());
    EXPECT_GT(*scheduler.nextRun(), std::chrono::seconds(50));
    EXPECT_LT(*scheduler.nextRun(), std::chrono::seconds(90));
    EXPECT_FALSE(scheduler.running());

    queue(outbox, 1);
    waitFor(2);
    EXPECT_EQ(reported, (QList<int>{1, 2}));
    ASSERT_TRUE(scheduler.nextRun().has_value());
    EXPECT_LT(*scheduler.nextRun(), std::chrono::seconds(90)); // the same run, not the next pause
}
