// The update pass against a real FTP server, with a recording main window.
#include "UpdatePass.h"
#include "Diagnostics.h"
#include "FtpPeer.h"
#include "LocalFiles.h"
#include "RecordingHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace HelpZelvanni;
using namespace HelpZelvanni::Test;

namespace {

// The four client files the pass fetches when missing; installAll writes the same four locally, so
// then nothing of them is fetched.
const QStringList kClientFiles{QStringLiteral("NewcmdIsl.ini"),
                               QStringLiteral("ISL Light Client.exe"),
                               QStringLiteral("ssleay32.dll"), QStringLiteral("libeay32.dll")};

// Names with "..", a slash or a backslash point outside Immagini and must not be fetched;
// absent.png is not on the server; hw7.png has spaces around it that the pass trims before asking
// for it.
const QByteArray kCommandFile = "[21]\r\nPulsanteImmagine=sw1.png\r\n"
                                "[23]\r\nPulsanteImmagine=../evil.png\r\n"
                                "[24]\r\nPulsanteImmagine=sub/evil.png\r\n"
                                "[25]\r\nPulsanteImmagine=..\\evil.png\r\n"
                                "[55]\r\nPulsanteImmagine=absent.png\r\n"
                                "[57]\r\nPulsanteImmagine=  hw7.png  \r\n";

// A listening socket that never accepts: the kernel completes the handshake, no greeting comes.
class SilentListener {
public:
    // Binding to port 0 lets the kernel pick a free loopback port; the port stays 0 if any step
    // fails. After listen the kernel completes handshakes without accept, so a client sees a
    // connection but never a greeting.
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    // The destructor closes the socket, so copies are forbidden to keep it from being closed
    // twice.
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback port where nothing listens (taken, then given back).
int closedPort() {
    // The listener is destroyed on return, closing its socket, so the reported port no longer has
    // anything listening.
    SilentListener taken;
    return taken.port();
}

class UpdatePassTest : public ::testing::Test {
protected:
    void SetUp() override { startPeer({}); }

    void startPeer(FtpPeerOptions options) {
        peer = std::make_unique<FtpPeer>(options);
        host.settings.m_Host = QStringLiteral("127.0.0.1");
        host.settings.ftpPort = peer->port();
        // The client folder is the temporary folder itself, unlike in the signed tests.
        host.settings.m_GetCurrentDir = folder.path();
    }

    // The server side of a current release: every client file, the pictures and the marks.
    void serveRelease(const QByteArray& mark) {
        // The command file gets kCommandFile; every other client file gets "server <name>", so a
        // test can tell which copy it holds.
        for (const QString& name : kClientFiles)
            peer->put(QStringLiteral("HelpZelvanni/") + name,
                      name == QStringLiteral("NewcmdIsl.ini") ? kCommandFile
                                                              : "server " + name.toUtf8());
        peer->put(QStringLiteral("HelpZelvanni/relsrv.txt"), mark);
        peer->put(QStringLiteral("HelpZelvanni/Help_Zelvanni.ex"), "new executable");
        peer->put(QStringLiteral("HelpZelvanni/UpdateZelvanni.exe"), "#!/bin/sh\n");
        peer->put(QStringLiteral("HelpZelvanni/iniclienti/01234567890.ini"),
                  "[Dati]\r\nRIF_ALL=PC01\r\n");
        peer->put(QStringLiteral("HelpZelvanni/Immagini/sw1.png"), "sw1");
        peer->put(QStringLiteral("HelpZelvanni/Immagini/hw7.png"), "hw7");
        // evil.png is served both inside Immagini and at the server root, so a name escaping
        // through ".." would find a file to fetch.
        peer->put(QStringLiteral("HelpZelvanni/Immagini/evil.png"), "evil");
        peer->put(QStringLiteral("evil.png"), "evil");
    }

    void setCompany(const QByteArray& code) {
        // The code is written as given between "IdAzienda=" and CR LF, so tests can pass padding
        // or path characters.
        writeFile(local(QStringLiteral("AssDefault.ini")), "[Dati]\r\nIdAzienda=" + code + "\r\n");
    }
    // Writes every client file as "local <name>" and relatt.txt with the installed mark, so the
    // pass finds nothing missing.
    void installAll(const QByteArray& installedMark) {
        for (const QString& name : kClientFiles)
            writeFile(local(name), "local " + name.toUtf8());
        writeFile(local(QStringLiteral("relatt.txt")), installedMark);
    }

    // Paths in the client folder, where the pass writes what it fetches.
    QString local(const QString& name) const { return folder.filePath(name); }

    void run() {
        UpdatePass pass(host);
        pass.SB_UpdateClick();
    }

    // The files asked for, in order: a fetch shows as SIZE then RETR, and one of a file missing
    // on the server stops at SIZE; both read as one "RETR path". Listings as "LIST path".
    QStringList transfers() const {
        // A SIZE always starts an entry; a RETR or LIST equal to the last entry is folded into it,
        // so SIZE a, RETR a, SIZE b reads as RETR a, RETR b. USER, QUIT and other commands are
        // dropped.
        QStringList out;
        for (const QString& command : peer->commands()) {
            QString entry;
            if (command.startsWith(QStringLiteral("SIZE ")) ||
                command.startsWith(QStringLiteral("RETR ")))
                entry = QStringLiteral("RETR ") + command.mid(5);
            else if (command.startsWith(QStringLiteral("LIST ")))
                entry = command;
            if (!entry.isEmpty() && (out.isEmpty() || out.last() != entry ||
                                     command.startsWith(QStringLiteral("SIZE "))))
                out << entry;
        }
        return out;
    }

    QTemporaryDir folder;
    RecordingHost host;
    std::unique_ptr<FtpPeer> peer;
};

} // namespace

TEST_F(UpdatePassTest, upToDate_fetchesMissingFilesCompanyFileAndMarkInOrder_overOneConnection) {
    serveRelease("REL 5.0 del 10/11/2021\r\n");
    // The spaces around the code are trimmed: the company file is fetched by the bare code.
    setCompany("  01234567890 ");
    writeFile(local(QStringLiteral("relatt.txt")), "REL 5.0 del 10/11/2021\r\n");

    run();

    // Order: the command file, the company file, the other missing client files, and the server
    // mark last.
    EXPECT_EQ(transfers(),
              (QStringList{QStringLiteral("RETR /HelpZelvanni//NewcmdIsl.ini"),
                           QStringLiteral("RETR /HelpZelvanni//iniclienti/01234567890.ini"),
                           QStringLiteral("RETR /HelpZelvanni//ISL Light Client.exe"),
                           QStringLiteral("RETR /HelpZelvanni//ssleay32.dll"),
                           QStringLiteral("RETR /HelpZelvanni//libeay32.dll"),
                           QStringLiteral("RETR /HelpZelvanni//relsrv.txt")}));
    // One USER means a single login serves every transfer.
    EXPECT_EQ(peer->commands().filter(QStringLiteral("USER ")).size(), 1);
    EXPECT_TRUE(peer->commands().contains(QStringLiteral("QUIT")));
    EXPECT_EQ(readAll(local(QStringLiteral("01234567890.ini"))),
              QByteArray("[Dati]\r\nRIF_ALL=PC01\r\n"));
    EXPECT_EQ(readAll(local(QStringLiteral("libeay32.dll"))), QByteArray("server libeay32.dll"));
    // Both marks come to the host as lines without the final CR LF.
    EXPECT_EQ(host.newRel, QStringList{QStringLiteral("REL 5.0 del 10/11/2021")});
    EXPECT_EQ(host.attRel, host.newRel);
    EXPECT_EQ(host.shown.shown, QStringList());
    // With equal marks the executable is not fetched.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("Help_Zelvanni.ex"))));
    // Range 4, step 1: the fifth step starts the bar over.
    EXPECT_EQ(host.events, (QStringList{QStringLiteral("range 0 4"), QStringLiteral("position 0"),
                                        QStringLiteral("visible 1"), QStringLiteral("position 1"),
                                        QStringLiteral("position 2"), QStringLiteral("position 3"),
                                        QStringLiteral("position 4"), QStringLiteral("position 1"),
                                        QStringLiteral("layout")}));
}

TEST_F(UpdatePassTest,
       filesAlreadyThere_areNotFetchedAgain_andEmptyCompanyCodeFetchesNoCompanyFile) {
    serveRelease("5.0\n");
    // A code of spaces alone counts as empty.
    setCompany("   ");
    installAll("5.0\n");

    run();

    // The server mark is fetched on every run, even when everything else is already there.
    EXPECT_EQ(transfers(), QStringList{QStringLiteral("RETR /HelpZelvanni//relsrv.txt")});
    EXPECT_EQ(readAll(local(QStringLiteral("NewcmdIsl.ini"))), QByteArray("local NewcmdIsl.ini"));
    EXPECT_EQ(host.shown.shown, QStringList());
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

TEST_F(UpdatePassTest, companyFileMissingOnServer_isIgnoredAndThePassGoesOn) {
    serveRelease("5.0\n");
    QFile::remove(peer->root() + QStringLiteral("/HelpZelvanni/iniclienti/01234567890.ini"));
    setCompany("01234567890");
    installAll("5.0\n");

    run();

    // The company file is still asked for; its failure on the server is not reported.
    EXPECT_EQ(transfers(),
              (QStringList{QStringLiteral("RETR /HelpZelvanni//iniclienti/01234567890.ini"),
                           QStringLiteral("RETR /HelpZelvanni//relsrv.txt")}));
    EXPECT_EQ(host.shown.shown, QStringList());
    // Nothing is written locally for a company file the server lacks.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("01234567890.ini"))));
}

TEST_F(UpdatePassTest, companyCodeThatIsAPath_fetchesNoCompanyFile) {
    serveRelease("5.0\n");
    installAll("5.0\n");
    // Each code would lead outside iniclienti; all three runs share one peer, so transfers covers
    // them all.
    for (const QByteArray& code :
         {QByteArray("../01234567890"), QByteArray("a/b"), QByteArray("a\\b")}) {
        setCompany(code);
        run();
    }
    EXPECT_TRUE(transfers().filter(QStringLiteral("iniclienti")).isEmpty())
        << transfers().join('\n').toStdString();
    EXPECT_EQ(host.shown.shown, QStringList());
}

// Release marks: all lines, exact; a final line break does not count.
struct MarkCase {
    const char* name;
    const char* server;
    const char* installed; // null: no relatt.txt
    // Whether the marks must count as different, which shows as one message, a fetched executable
    // and a request to end.
    bool newRelease;
};

class UpdatePassMarks : public UpdatePassTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(UpdatePassMarks, comparesTheMarks) {
    const MarkCase& c = GetParam();
    serveRelease(c.server);
    // A null installed mark still runs installAll for the client files, then removes relatt.txt.
    installAll(c.installed ? QByteArray(c.installed) : QByteArray());
    if (!c.installed)
        QFile::remove(local(QStringLiteral("relatt.txt")));

    run();

    EXPECT_EQ(host.shown.shown.size(), c.newRelease ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(local(QStringLiteral("Help_Zelvanni.ex"))), c.newRelease);
    EXPECT_EQ(host.events.contains(QStringLiteral("end")), c.newRelease);
}

// Line ends CR LF and LF compare equal and letter case counts; an empty server mark with no
// installed mark counts as no new release.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdatePassMarks,
    ::testing::Values(MarkCase{"equal", "REL 5.0\r\n", "REL 5.0\r\n", false},
                      MarkCase{"onlyFinalLineBreakDiffers", "REL 5.0\r\n", "REL 5.0", false},
                      MarkCase{"crlfAgainstLf", "REL 5.0\r\nbuild 7\r\n", "REL 5.0\nbuild 7\n",
                               false},
                      MarkCase{"letterCaseDiffers", "REL 5.0\r\n", "rel 5.0\r\n", true},
                      MarkCase{"extraLine", "REL 5.0\r\nbuild 8\r\n", "REL 5.0\r\n", true},
                      MarkCase{"noInstalledMark", "REL 5.0\r\n", nullptr, true},
                      MarkCase{"bothEmpty", "", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdatePassTest, newRelease_fetchesEverythingStartsTheUpdateProgramAndEnds) {
    serveRelease("REL 5.1\r\n");
    setCompany("01234567890");
    installAll("REL 5.0\r\n");
    // Starts true, so if the callback never ran the check below fails.
    bool executableBeforeMessage = true;
    // Runs as the message is about to show; the executable being absent then proves the message
    // comes before the download.
    host.onMessage = [&] {
        executableBeforeMessage = QFileInfo::exists(local(QStringLiteral("Help_Zelvanni.ex")));
    };

    run();

    EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::newReleaseMessage()});
    // The message text is pinned exactly, line breaks included.
    EXPECT_EQ(UpdatePass::newReleaseMessage(),
              QStringLiteral("Cliccare su OK \n\nper eseguire gli ultimi aggiornamenti"));
    EXPECT_FALSE(executableBeforeMessage);
    // Order: company file, mark, executable, command file, then for each picture a LIST followed
    // by RETR only if it exists; names leading outside Immagini get neither; the update program
    // comes last.
    EXPECT_EQ(transfers(),
              (QStringList{QStringLiteral("RETR /HelpZelvanni//iniclienti/01234567890.ini"),
                           QStringLiteral("RETR /HelpZelvanni//relsrv.txt"),
                           QStringLiteral("RETR /HelpZelvanni//Help_Zelvanni.ex"),
                           QStringLiteral("RETR /HelpZelvanni//NewcmdIsl.ini"),
                           QStringLiteral("LIST /HelpZelvanni//Immagini/sw1.png"),
                           QStringLiteral("RETR /HelpZelvanni//Immagini/sw1.png"),
                           QStringLiteral("LIST /HelpZelvanni//Immagini/absent.png"),
                           QStringLiteral("LIST /HelpZelvanni//Immagini/hw7.png"),
                           QStringLiteral("RETR /HelpZelvanni//Immagini/hw7.png"),
                           QStringLiteral("RETR /HelpZelvanni//UpdateZelvanni.exe")}));
    EXPECT_EQ(peer->commands().filter(QStringLiteral("USER ")).size(), 1);
    EXPECT_EQ(readAll(local(QStringLiteral("Help_Zelvanni.ex"))), QByteArray("new executable"));
    EXPECT_EQ(readAll(local(QStringLiteral("NewcmdIsl.ini"))), kCommandFile);
    EXPECT_EQ(readAll(local(QStringLiteral("Immagini/hw7.png"))), QByteArray("hw7"));
    EXPECT_EQ(readAll(local(QStringLiteral("Immagini/sw1.png"))), QByteArray("sw1"));
    // Only the two acceptable pictures land in Immagini.
    EXPECT_EQ(QDir(local(QStringLiteral("Immagini"))).entryList(QDir::Files),
              (QStringList{QStringLiteral("hw7.png"), QStringLiteral("sw1.png")}));
    // Nothing was written beside the client folder.
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(folder.path()).dir().filePath(QStringLiteral("evil.png"))));
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("UpdateZelvanni.exe"))).isExecutable());
    // The last four events: the bar hidden, the update program started with "I" and its local
    // path, an end requested, the layout restored.
    const QStringList tail = host.events.mid(host.events.size() - 4);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("visible 0"),
                                 QStringLiteral("F_comando I ") +
                                     local(QStringLiteral("UpdateZelvanni.exe")),
                                 QStringLiteral("end"), QStringLiteral("layout")}));
    // After the first six positions the new release moves the bar two more steps, to 2 and 3.
    EXPECT_EQ(host.positions().mid(6),
              (QStringList{QStringLiteral("position 2"), QStringLiteral("position 3")}));
}

TEST_F(UpdatePassTest, refusedPictureListing_skipsThePicture_andThePassGoesOn) {
    // With this peer the pictures' listings are refused: no picture is fetched, yet Immagini is
    // created and the pass ends normally.
    startPeer(FtpPeerOptions{true, {}, kPassword});
    serveRelease("REL 5.1\r\n");
    installAll("REL 5.0\r\n");

    run();

    EXPECT_TRUE(transfers().filter(QStringLiteral("RETR /HelpZelvanni//Immagini/")).isEmpty());
    EXPECT_TRUE(QDir(local(QStringLiteral("Immagini"))).exists());
    EXPECT_TRUE(host.events.contains(QStringLiteral("end")));
    EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::newReleaseMessage()});
}

// A missing file that cannot be fetched stops the pass with the FTP client's text.
struct MissingCase {
    const char* name;
    const char* missing;
};

class UpdatePassMissing : public UpdatePassTest,
                          public ::testing::WithParamInterface<MissingCase> {};

TEST_P(UpdatePassMissing, failingDownload_stopsThePassWithTheErrorText) {
    const QString missing = QString::fromLatin1(GetParam().missing);
    serveRelease("REL 5.0\r\n");
    // The mark is unchanged, so this is the up-to-date path, and every client file is missing
    // locally.
    QFile::remove(peer->root() + QStringLiteral("/HelpZelvanni/") + missing);
    writeFile(local(QStringLiteral("relatt.txt")), "REL 5.0\r\n");

    run();

    ASSERT_EQ(host.shown.shown.size(), 1);
    // The server's 550 reply appears in the message shown.
    EXPECT_TRUE(host.shown.shown[0].contains(QStringLiteral("550")))
        << host.shown.shown[0].toStdString();
    const QStringList retr = transfers();
    // The failed file is the last one asked for.
    EXPECT_EQ(retr.last(), QStringLiteral("RETR /HelpZelvanni//") + missing)
        << "nothing after the failure";
    EXPECT_FALSE(QFileInfo::exists(local(missing)));
    // The marks are not passed to the host when the pass stops.
    EXPECT_TRUE(host.newRel.isEmpty());
    EXPECT_FALSE(host.events.contains(QStringLiteral("end")));
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

INSTANTIATE_TEST_SUITE_P(Table, UpdatePassMissing,
                         ::testing::Values(MissingCase{"commandFile", "NewcmdIsl.ini"},
                                           MissingCase{"remoteAssistance", "ISL Light Client.exe"},
                                           MissingCase{"ssl", "ssleay32.dll"},
                                           MissingCase{"crypto", "libeay32.dll"},
                                           MissingCase{"releaseMark", "relsrv.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The run's record keeps the pass's FTP dialogue for the "Diagnostica" window: the password
// masked, the files' contents left out, the failure that stopped the pass.
TEST_F(UpdatePassTest, diagnosticsRecordTheDialogueWithThePasswordMasked) {
    serveRelease("REL 5.0\r\n");
    QFile::remove(peer->root() + QStringLiteral("/HelpZelvanni/relsrv.txt"));
    writeFile(local(QStringLiteral("relatt.txt")), "REL 5.0\r\n");
    // The record is shared across tests, so it is cleared before this run.
    Diagnostics::run().clear();

    run();

    const QString text = Diagnostics::run().text(Diagnostics::Section::Update);
    const QStringList lines = text.split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    // The first line ends with the host and port the pass connected to.
    EXPECT_TRUE(
        lines.front().endsWith(QStringLiteral("Aggiornamento da 127.0.0.1:%1").arg(peer->port())));
    // The login with its password masked, the 230 reply, a fetch, the failing SIZE with its 550,
    // and the error line.
    for (const QString& expected :
         {QStringLiteral("> USER zelvanniqn7update"), QStringLiteral("> PASS ****"),
          QStringLiteral("< 230"), QStringLiteral("> RETR /HelpZelvanni//NewcmdIsl.ini"),
          QStringLiteral("> SIZE /HelpZelvanni//relsrv.txt"), QStringLiteral("< 550"),
          QStringLiteral("Errore: ")})
        EXPECT_FALSE(lines.filter(expected).isEmpty()) << expected.toStdString() << "\n"
                                                       << text.toStdString();
    EXPECT_FALSE(text.contains(kPassword));
    // The served command file contains PulsanteImmagine, so its absence shows file contents are
    // not recorded.
    EXPECT_FALSE(text.contains(QStringLiteral("PulsanteImmagine"))) << "a file's contents";
    // Only the Update section received entries.
    EXPECT_TRUE(Diagnostics::run().text(Diagnostics::Section::Mail).isEmpty());
}

TEST_F(UpdatePassTest, newReleaseDownloadFailing_keepsTheClientOpen) {
    serveRelease("REL 5.1\r\n");
    installAll("REL 5.0\r\n");
    QFile::remove(peer->root() + QStringLiteral("/HelpZelvanni/UpdateZelvanni.exe"));

    run();

    // Two messages: the new-release notice first, then the failure.
    ASSERT_EQ(host.shown.shown.size(), 2);
    EXPECT_EQ(host.shown.shown[0], UpdatePass::newReleaseMessage());
    EXPECT_TRUE(host.shown.shown[1].contains(QStringLiteral("550")));
    // Without the update program nothing is started and the client stays open.
    EXPECT_TRUE(host.events.filter(QStringLiteral("F_comando")).isEmpty());
    EXPECT_FALSE(host.events.contains(QStringLiteral("end")));
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

TEST_F(UpdatePassTest, markBrokenHalfway_keepsThePreviousCopy) {
    startPeer(FtpPeerOptions{false, QStringLiteral("relsrv.txt"), kPassword});
    // 300000 bytes, so the transfer is long enough to be cut partway.
    serveRelease(QByteArray(300000, 'x'));
    installAll("REL 5.0\r\n");
    // An old server-mark copy in the client folder, which the failed fetch must leave as it was.
    writeFile(local(QStringLiteral("relsrv.txt")), "REL 5.0\r\n");

    run();

    ASSERT_EQ(host.shown.shown.size(), 1);
    EXPECT_TRUE(host.shown.shown[0].contains(QStringLiteral("transfer closed")))
        << host.shown.shown[0].toStdString();
    EXPECT_EQ(readAll(local(QStringLiteral("relsrv.txt"))), QByteArray("REL 5.0\r\n"));
    // No partial or temporary relsrv file is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).filter(QStringLiteral("relsrv")),
              QStringList{QStringLiteral("relsrv.txt")});
}

TEST_F(UpdatePassTest, loginRefused_showsTheServerTextAndFetchesNothing) {
    // The peer expects a different password from the one the client sends, so the login is refused
    // with 530.
    startPeer(FtpPeerOptions{false, {}, QStringLiteral("another password")});
    serveRelease("REL 5.0\r\n");

    run();

    ASSERT_EQ(host.shown.shown.size(), 1);
    EXPECT_TRUE(host.shown.shown[0].contains(QStringLiteral("530")))
        << host.shown.shown[0].toStdString();
    EXPECT_TRUE(transfers().isEmpty());
    // Nothing at all is written locally.
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

TEST_F(UpdatePassTest, serverNotThere_showsTheErrorAtOnce) {
    host.settings.ftpPort = closedPort();
    QElapsedTimer clock;
    clock.start();

    run();

    // Under a second: a refused connection fails at once, without waiting for a timeout.
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_EQ(host.shown.shown.size(), 1);
    EXPECT_TRUE(host.shown.shown[0].contains(QStringLiteral("connect"), Qt::CaseInsensitive))
        << host.shown.shown[0].toStdString();
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

TEST_F(UpdatePassTest, connectNeverAnswered_timesOutAfterASecond_whileTheWindowKeepsPainting) {
    SilentListener silent;
    // Port 0 would mean the listener could not be set up.
    ASSERT_NE(silent.port(), 0);
    host.settings.ftpPort = silent.port();
    int ticks = 0;
    // A 20 ms timer counts ticks during the pass; it fires only if the pass keeps the event loop
    // running.
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
    painter.start(20);
    QElapsedTimer clock;
    clock.start();

    run();

    const qint64 elapsed = clock.elapsed();
    // About one second, with slack for a slow machine.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);
    // About 50 ticks fit in a second; 20 leaves room for load.
    EXPECT_GE(ticks, 20) << "the event loop must run during the transfer";
    ASSERT_EQ(host.shown.shown.size(), 1);
    EXPECT_TRUE(host.shown.shown[0].contains(QStringLiteral("timed out"), Qt::CaseInsensitive))
        << host.shown.shown[0].toStdString();
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
}

TEST(UpdatePassProgress, stepPastTheEndStartsOver) {
    struct Case {
        int position, step, minimum, maximum, expected;
    };
    // From 0, 0+1 gives 1 and 3+1 reaches 4; past the maximum the position starts over, so 4+1
    // gives 1 and 4+3 gives 3, while in the range 2..2 it stays 2.
    for (const Case& c : {Case{0, 1, 0, 4, 1}, Case{3, 1, 0, 4, 4}, Case{4, 1, 0, 4, 1},
                          Case{4, 3, 0, 4, 3}, Case{2, 1, 2, 2, 2}})
        EXPECT_EQ(UpdatePass::steppedPosition(c.position, c.step, c.minimum, c.maximum), c.expected)
            << c.position << "+" << c.step << " in " << c.minimum << ".." << c.maximum;
}
