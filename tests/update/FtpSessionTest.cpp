// The FTP layer against a real server: what goes on the wire, and that a local copy is only
// ever replaced by a whole file.
#include "FtpSession.h"
#include "FtpPeer.h"
#include "LocalFiles.h"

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

// One session does two downloads and two existence checks; the peer's log must show a single USER,
// so every call reuses the one logged-in connection.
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
    // filter() matches the substring "USER ", so any second log-in line would raise the count
    // above 1.
    EXPECT_EQ(commands.filter(QStringLiteral("USER ")).size(), 1)
        << commands.join('\n').toStdString();
    EXPECT_TRUE(commands.contains(QStringLiteral("RETR /HelpZelvanni//relsrv.txt")));
    EXPECT_TRUE(commands.contains(QStringLiteral("RETR /HelpZelvanni//ISL Light Client.exe")));
    // The double slash and the space reach the server unchanged, and exists() on a missing file
    // shows up as a LIST of that exact path.
    EXPECT_TRUE(commands.contains(QStringLiteral("LIST /HelpZelvanni//nothing.png")));
    EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
    EXPECT_TRUE(commands.contains(QStringLiteral("PASV")));
    EXPECT_TRUE(commands.contains(QStringLiteral("QUIT")));
}

// A failed transfer must neither wipe the copy already there nor leave anything beside it.
struct KeptCopyCase {
    // name becomes the test's suffix, broken is handed to the peer's --broken option, and onServer
    // says whether the file is put on the server at all.
    const char* name;
    const char* broken;
    bool onServer;
};

class FtpSessionKeepsCopy : public ::testing::TestWithParam<KeptCopyCase> {};

TEST_P(FtpSessionKeepsCopy, whenTheTransferFails_previousCopySurvives) {
    const KeptCopyCase& c = GetParam();
    // Aggregate order: refuseListing false, then the broken file name, then the password.
    FtpPeer peer(FtpPeerOptions{false, QString::fromLatin1(c.broken), kPassword});
    // A 200000-byte file gives the broken peer a transfer it can cut part of the way through.
    if (c.onServer)
        peer.put(QStringLiteral("HelpZelvanni/libeay32.dll"), QByteArray(200000, 'n'));
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("libeay32.dll"));
    writeFile(target, "old copy");

    FtpSession ftp(accountFor(peer));
    ftp.connect();
    // Both cases must end in FtpError, one because the file is missing and one because the
    // transfer breaks.
    EXPECT_THROW(ftp.download(QStringLiteral("/HelpZelvanni//libeay32.dll"), target), FtpError);

    EXPECT_EQ(readAll(target), QByteArray("old copy"));
    // Exactly one file may remain in the folder, so no partial or temporary file is left beside
    // the kept copy.
    EXPECT_EQ(QDir(local.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("libeay32.dll")});
}

INSTANTIATE_TEST_SUITE_P(Faults, FtpSessionKeepsCopy,
                         ::testing::Values(KeptCopyCase{"missingOnServer", "", false},
                                           KeptCopyCase{"brokenHalfway", "libeay32.dll", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// connect() is not called here; the download must still end in FtpError and leave the folder
// without any file.
TEST(FtpSession, whenNoCopyExistedAndTheTransferFails_noEmptyFileIsLeft) {
    FtpPeer peer;
    QTemporaryDir local;
    const QString target = local.filePath(QStringLiteral("NewcmdIsl.ini"));
    FtpSession ftp(accountFor(peer));
    EXPECT_THROW(ftp.download(QStringLiteral("/HelpZelvanni//NewcmdIsl.ini"), target), FtpError);
    EXPECT_TRUE(QDir(local.path()).entryList(QDir::Files).isEmpty());
}

// refuseListing is the first field. The file is on the server, yet exists() answers false while
// list() throws, so exists() turns a refused LIST into false.
TEST(FtpSession, refusedListing_meansTheFileDoesNotExist) {
    FtpPeer peer(FtpPeerOptions{true, {}, kPassword});
    peer.put(QStringLiteral("HelpZelvanni/Immagini/pc.png"), "png");
    FtpSession ftp(accountFor(peer));
    EXPECT_FALSE(ftp.exists(QStringLiteral("/HelpZelvanni//Immagini/pc.png")));
    EXPECT_THROW(ftp.list(QStringLiteral("/HelpZelvanni//Immagini/pc.png")), FtpError);
}
