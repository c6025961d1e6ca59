// FTP over TLS against pyftpdlib's TLS handler, which itself refuses anything sent in clear
// (log-in or transfer before AUTH TLS and PROT P); its log shows what arrived.
#include "FtpPeer.h"
#include "FtpSession.h"
#include "ServerConfig.h"

#include <QFile>
#include <QTemporaryDir>

using namespace HelpZelvanni;
using namespace HelpZelvanni::Test;

namespace {

// The same positional form as a plain account, but with the seventh field true and the CA file in
// the eighth; the untrusted case passes an empty path.
FtpAccount tlsAccount(const FtpPeer& peer, const QString& caFile) {
    FtpAccount account{
        QStringLiteral("127.0.0.1"), peer.port(), kUser, kPassword, true, 1000, true, caFile};
    return account;
}

// Returns the FtpError message from connect(), or "<connected>" when it succeeds, so a prefix
// comparison against an expected sentence fails visibly.
QString failureOf(FtpSession& ftp) {
    try {
        ftp.connect();
    } catch (const FtpError& error) {
        return error.message();
    }
    return QStringLiteral("<connected>");
}

// The peer's whole log, or an empty array when it cannot be opened.
QByteArray serverLog(const FtpPeer& peer) {
    QFile file(peer.logPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The fourth option turns on the peer's TLS; download and fetch then read the same file in the one
// session.
TEST(FtpTls, trustedServer_logsInAndFetchesOnlyAfterTheHandshake) {
    FtpPeer peer(FtpPeerOptions{false, {}, kPassword, true});
    peer.put(QStringLiteral("HelpZelvanni/relsrv.txt"), "5.1\r\n");
    QTemporaryDir local;

    FtpSession ftp(tlsAccount(peer, peer.caFile()));
    ftp.connect();
    ftp.download(QStringLiteral("/HelpZelvanni//relsrv.txt"),
                 local.filePath(QStringLiteral("relsrv.txt")));
    EXPECT_EQ(ftp.fetch(QStringLiteral("/HelpZelvanni//relsrv.txt"), 100), QByteArray("5.1\r\n"));
    EXPECT_TRUE(ftp.exists(QStringLiteral("/HelpZelvanni//relsrv.txt")));
    ftp.disconnect();

    const QStringList commands = peer.commands();
    ASSERT_FALSE(commands.isEmpty());
    // AUTH TLS must be the very first command the server logged, before anything else travels.
    EXPECT_EQ(commands[0], QStringLiteral("AUTH TLS"));
    const qsizetype protect = commands.indexOf(QStringLiteral("PROT P"));
    ASSERT_GE(protect, 0) << commands.join('\n').toStdString();
    // When RETR is absent, indexOf gives -1 and any protect >= 0 fails this check, so the RETR
    // must also be present and come after PROT P.
    EXPECT_LT(protect, commands.indexOf(QStringLiteral("RETR /HelpZelvanni//relsrv.txt")));
    EXPECT_EQ(commands.filter(QStringLiteral("USER ")).size(), 1);
    // The server refuses a clear log-in or transfer with 550 ("SSL/TLS required"): none came.
    EXPECT_FALSE(serverLog(peer).contains("required")) << serverLog(peer).toStdString();
}

// serverTls configures the peer, trustTheCertificate picks either the peer's CA or an empty path,
// and sentence is the start of the expected message.
struct RefusedCase {
    const char* name;
    bool serverTls;
    bool trustTheCertificate;
    const char* sentence;
};

class FtpTlsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(FtpTlsRefused, endsBeforeTheLogIn_withAnItalianMessage) {
    const RefusedCase& c = GetParam();
    FtpPeer peer(FtpPeerOptions{false, {}, kPassword, c.serverTls});
    FtpSession ftp(tlsAccount(peer, c.trustTheCertificate ? peer.caFile() : QString()));

    const QString message = failureOf(ftp);

    // Only the start is compared, so detail may follow the sentence.
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.sentence))) << message.toStdString();
    // Neither USER nor PASS may appear in the log, so the session must stop before it logs in.
    const QStringList commands = peer.commands();
    EXPECT_TRUE(commands.filter(QStringLiteral("USER")).isEmpty())
        << commands.join('\n').toStdString();
    EXPECT_TRUE(commands.filter(QStringLiteral("PASS")).isEmpty());
    // The server logs every line received: the password never reached it.
    EXPECT_FALSE(serverLog(peer).contains(kPassword.toUtf8()));
}

// Two refusals: a server without TLS, and a TLS server whose certificate has no CA to check it
// against.
INSTANTIATE_TEST_SUITE_P(
    Table, FtpTlsRefused,
    ::testing::Values(RefusedCase{"serverWithoutTls", false, true,
                                  "Il server FTP non accetta una connessione cifrata (TLS)"},
                      RefusedCase{"untrustedCertificate", true, false,
                                  "Il certificato del server FTP non è attendibile"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same session through a relay that records every byte of the control and data
// connections: in clear the recording holds the password and the file; with TLS neither.
TEST(FtpTls, onTheWire_nothingButTheRequestForTlsIsInClear) {
    const QByteArray content = "confidential release bytes";
    // Each pass gets a fresh peer with recording on, first in clear and then with TLS, so the two
    // recordings are compared under the same session.
    for (const bool tls : {false, true}) {
        FtpPeer peer(FtpPeerOptions{false, {}, kPassword, tls, true});
        peer.put(QStringLiteral("HelpZelvanni/Help_Zelvanni.ex"), content);
        FtpSession ftp(FtpAccount{peer.host(), peer.port(), kUser, kPassword, true, 1000, tls,
                                  tls ? peer.caFile() : QString()});
        EXPECT_EQ(ftp.fetch(QStringLiteral("/HelpZelvanni//Help_Zelvanni.ex"), 1000), content);
        EXPECT_TRUE(ftp.exists(QStringLiteral("/HelpZelvanni//Help_Zelvanni.ex")));
        ftp.disconnect();

        const QByteArray wire = peer.record();
        // The relay saw both channels: in clear, the log-in and the file are there.
        EXPECT_EQ(wire.contains(kPassword.toUtf8()), !tls) << "tls " << tls;
        EXPECT_EQ(wire.contains(content), !tls) << "tls " << tls;
        EXPECT_EQ(wire.contains("USER "), !tls) << "tls " << tls;
        EXPECT_EQ(wire.contains("Help_Zelvanni.ex"), !tls) << "tls " << tls;
        // In clear, AUTH TLS is not required; with TLS it must be on the wire, since it is the one
        // request sent before the handshake.
        EXPECT_TRUE(wire.contains("AUTH TLS") || !tls);
    }
}

// A missing FtpTls or 0 gives false, while 1 and "si" give true; FtpCaFile is resolved against the
// folder, and the key is compared after trimming.
TEST(FtpTlsSettings, serverIniKeys) {
    struct Case {
        const char* line;
        bool tls;
    };
    for (const Case& c : {Case{"", false}, Case{"FtpTls=0\r\n", false}, Case{"FtpTls=1\r\n", true},
                          Case{"FtpTls=si\r\n", true}}) {
        QTemporaryDir folder;
        QFile ini(folder.filePath(QStringLiteral("Server.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The lines end in CRLF and the key's value keeps surrounding spaces, so parsing has to
        // cope with both.
        ini.write(QByteArray("[Servers]\r\n") + c.line +
                  "FtpCaFile=tls/ca.crt\r\nUpdatePublicKey= abc= \r\n");
        ini.close();
        const ServerConfig config = ServerConfig::load(folder.path());
        EXPECT_EQ(config.ftpTls, c.tls) << c.line;
        EXPECT_EQ(config.ftpCaFile, folder.filePath(QStringLiteral("tls/ca.crt")));
        EXPECT_EQ(config.updatePublicKey.trimmed(), QStringLiteral("abc="));
    }
}
