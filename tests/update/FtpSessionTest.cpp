// The FTP layer against a real server: what goes on the wire, and that a local copy is only
// ever replaced by a whole file.
#include "FtpSession.h"
#include "FtpPeer.h"
#include "LocalFiles.h"
#include "LoopbackSocket.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace HelpZelvanni;
using namespace HelpZelvanni::Test;

namespace {

FtpAccount accountFor(const FtpPeer& peer) {
    return FtpAccount{
        QStringLiteral("127.0.0.1"), peer.port(), kUser, kPassword, true, 1000, false, {}};
}

} // namespace

TEST(FtpSession, sendsPathsVerbatimOverOneLoggedInConnection) {
    FtpPeer peer;
    peer.put(QStringLiteral("HelpZelvanni/relsrv.txt"), "5.1\r\n");
    peer.put(QStringLiteral("HelpZelvanni/ISL Light Client.exe"), QByteArray(3000, '\x01'));
    QTemporaryDir local;

    FtpSession ftp(accountFor(peer));
    ftp.connect();
    ftp.download(QStringLiteral("/HelpZelvanni//relsrv.txt"),
                 local.filePath(QStringLiteral("relsrv.txt")));
    ftp.download(QStringLiteral("/HelpZelvanni//ISL Light Client.exe"),
                 local.filePath(QStringLiteral("isl.exe")));
    EXPECT_TRUE(ftp.exists(QStringLiteral("/HelpZelvanni//relsrv.txt")));
    EXPECT_FALSE(ftp.exists(QStringLiteral("/HelpZelvanni//nothing.png")));
    ftp.disconnect();

    EXPECT_EQ(readAll(local.filePath(QStringLiteral("relsrv.txt"))), QByteArray("5.1\r\n"));
    EXPECT_EQ(readAll(local.filePath(QStringLiteral("isl.exe"))), QByteArray(3000, '\x01'));

    const QStringList commands = peer.commands();
    EXPECT_EQ(commands.filter(QStringLiteral("USER ")).size(), 1)
        << commands.join('\n').toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("RETR /HelpZelvanni//relsrv.txt")));
    EXPECT_TRUE(commands.contains(QStringLiteral("RETR /HelpZelvanni//ISL Light Client.exe")));
    EXPECT_TRUE(commands.contains(QStringLiteral("LIST /HelpZelvanni//nothing.png")));
    EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
    EXPECT_TRUE(commands.contains(QStringLiteral("PASV")));
    EXPECT_TRUE(commands.contains(QStringLiteral("QUIT")));
}

// A failed transfer must neither wipe the copy already there nor leave anything beside it.
struct KeptCopyCase {
    const char* name;
    const char* broken;
    bool onServer;
};

class FtpSessionKeepsCopy : public ::testing::TestWithParam<KeptCopyCase> {};

TEST_P(FtpSessionKeepsCopy, whenTheTransferFails_previousCopySurvives) {
    const KeptCopyCase& c = GetParam();
    FtpPeer peer(FtpPeerOptions{false, QString::fromLatin1(c.broken), kPassword});
    if (c.onServer)
        peer.put(QStringLiteral("HelpZelvanni/libeay32.dll"), QByteArray(200000, 'n'));
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("libeay32.dll"));
    writeFile(target, "old copy");

    FtpSession ftp(accountFor(peer));
    ftp.connect();
    EXPECT_THROW(ftp.download(QStringLiteral("/HelpZelvanni//libeay32.dll"), target), FtpError);

    EXPECT_EQ(readAll(target), QByteArray("old copy"));
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("libeay32.dll")});
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpSessionKeepsCopy,
                         ::testing::Values(KeptCopyCase{"missingOnServer", "", false},
                                           KeptCopyCase{"brokenHalfway", "libeay32.dll", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FtpSession, whenNoCopyExistedAndTheTransferFails_noEmptyFileIsLeft) {
    FtpPeer peer;
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("NewcmdIsl.ini"));
    FtpSession ftp(accountFor(peer));
    EXPECT_THROW(ftp.download(QStringLiteral("/HelpZelvanni//NewcmdIsl.ini"), target), FtpError);
    EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files).isEmpty());
}

TEST(FtpSession, refusedListing_meansTheFileDoesNotExist) {
    FtpPeer peer(FtpPeerOptions{true, {}, kPassword});
    peer.put(QStringLiteral("HelpZelvanni/Immagini/pc.png"), "png");
    FtpSession ftp(accountFor(peer));
    EXPECT_FALSE(ftp.exists(QStringLiteral("/HelpZelvanni//Immagini/pc.png")));
    EXPECT_THROW(ftp.list(QStringLiteral("/HelpZelvanni//Immagini/pc.png")), FtpError);
}

// What the user reads for each common failure: which server and file, what to do, and
// libcurl's own text after "Dettaglio:".
TEST(FtpSession, failuresNameTheServerAndFileInItalianBeforeLibcurlsText) {
    struct Case {
        const char* name;
        FtpPeerOptions options;
        bool putFile;
        const char* sentence; // %1: host:port; %2: the remote file
        const char* library;
    };
    const Case cases[] = {
        {"loginRefused", FtpPeerOptions{false, {}, QStringLiteral("altra")}, true,
         "Il server degli aggiornamenti %1 ha rifiutato l'accesso: segnalare il problema "
         "all'assistenza. Dettaglio: ",
         "Access denied: 530"},
        {"missingFile", FtpPeerOptions{}, false,
         "Il file %2 non è disponibile sul server degli aggiornamenti %1. Dettaglio: ", ""},
        {"cutShort", FtpPeerOptions{false, QStringLiteral("relsrv.txt"), kPassword}, true,
         "Il trasferimento del file %2 dal server degli aggiornamenti %1 si è interrotto prima "
         "della fine: verificare la connessione e riprovare. Dettaglio: ",
         "transfer closed with"},
    };
    const QString remote = QStringLiteral("/HelpZelvanni//relsrv.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpPeer peer(c.options);
        if (c.putFile)
            peer.put(QStringLiteral("HelpZelvanni/relsrv.txt"), QByteArray(200000, 'r'));
        QTemporaryDir local;
        FtpSession ftp(accountFor(peer));
        try {
            ftp.download(remote, local.filePath(QStringLiteral("relsrv.txt")));
            ADD_FAILURE() << "the download did not fail";
        } catch (const FtpError& e) {
            const QString server = QStringLiteral("127.0.0.1:%1").arg(peer.port());
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.sentence).arg(server, remote)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.library)))
                << e.message().toStdString();
        }
    }
}

// Nothing listening, and a server that accepts the connection but never greets.
TEST(FtpSession, unreachableAndSilentServersSayToCheckTheConnection) {
    const TestSupport::LoopbackSocket silent(true);
    const TestSupport::LoopbackSocket closed(
        false); // bound, not listening: connections are refused
    const int closedPort = closed.port();

    struct Case {
        int port;
        const char* sentence;
    };
    const Case cases[] = {
        {closedPort, "Impossibile collegarsi al server degli aggiornamenti %1 (connessione "
                     "rifiutata o server non raggiungibile): verificare la connessione e "
                     "riprovare. Dettaglio: "},
        {silent.port(), "Il server degli aggiornamenti %1 non ha risposto in tempo: "
                        "verificare la connessione e riprovare. Dettaglio: "},
    };
    for (const Case& c : cases) {
        FtpSession ftp(FtpAccount{
            QStringLiteral("127.0.0.1"), c.port, kUser, kPassword, true, 500, false, {}});
        try {
            ftp.connect();
            ADD_FAILURE() << "connected to port " << c.port;
        } catch (const FtpError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QString::fromUtf8(c.sentence).arg(QStringLiteral("127.0.0.1:%1").arg(c.port))))
                << e.message().toStdString();
        }
    }
}
