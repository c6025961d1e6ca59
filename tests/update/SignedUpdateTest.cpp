// Signed releases: the update pass against a real FTP server whose files were signed with
// hz-release-sign, with a recording main window.
#include "FtpPeer.h"
#include "LocalFiles.h"
#include "RecordingHost.h"
#include "ReleaseSignature.h"
#include "UpdatePass.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace HelpZelvanni;
using namespace HelpZelvanni::Test;

namespace {

// Each PulsanteImmagine value names a picture the pass looks for under Immagini on the server;
// both pictures here are served and signed.
const QByteArray kCommandFile = "[21]\r\nPulsanteImmagine=sw1.png\r\n"
                                "[57]\r\nPulsanteImmagine=hw7.png\r\n";

// Runs the signing tool as a help desk would; returns what it printed.
QByteArray releaseSign(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral(HZ_RELEASE_SIGN), args);
    // Waits up to ten seconds, so a hung tool fails the expectation instead of blocking the test.
    EXPECT_TRUE(tool.waitForFinished(10000));
    // The tool's stderr is streamed into the failure message, so it is read only when the exit
    // code is not zero.
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // Trimming drops the newline after the printed key, so keygen's output can go straight into
    // the key setting.
    return tool.readAllStandardOutput().trimmed();
}

class SignedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override { startPeer({}); }

    // A test may call this again to replace the peer built in SetUp with one made from other
    // options; the host's settings are pointed at the new port each time.
    void startPeer(FtpPeerOptions options) {
        peer = std::make_unique<FtpPeer>(options);
        host.settings.m_Host = QStringLiteral("127.0.0.1");
        host.settings.ftpPort = peer->port();
        // The client folder is a "client" subfolder, so the release key written to the temporary
        // folder's root stays outside what the pass sees.
        host.settings.m_GetCurrentDir = folder.filePath(QStringLiteral("client"));
        QDir().mkpath(host.settings.m_GetCurrentDir);
        // The TLS settings and the peer's CA file are set only for a TLS peer; other tests keep
        // the defaults.
        if (options.tls) {
            host.settings.ftpTls = true;
            host.settings.ftpCaFile = peer->caFile();
        }
    }

    // A new release on the server, every file signed by the help desk's key; the client has
    // the previous one, whose key it trusts.
    void serveSignedRelease() {
        // The server's release tree; everything written under it is signed below.
        const QString server = peer->root() + QStringLiteral("/HelpZelvanni/");
        for (const char* name : {"ISL Light Client.exe", "ssleay32.dll", "libeay32.dll"})
            writeFile(server + QString::fromLatin1(name), QByteArray("server ") + name);
        writeFile(server + QStringLiteral("NewcmdIsl.ini"), kCommandFile);
        writeFile(server + QStringLiteral("relsrv.txt"), "REL 5.1\r\n");
        writeFile(server + QStringLiteral("Help_Zelvanni.ex"), "new executable");
        writeFile(server + QStringLiteral("UpdateZelvanni.exe"), "#!/bin/sh\n");
        writeFile(server + QStringLiteral("iniclienti/01234567890.ini"), "[Dati]\r\nRIF=new\r\n");
        writeFile(server + QStringLiteral("Immagini/sw1.png"), "sw1 new");
        writeFile(server + QStringLiteral("Immagini/hw7.png"), "hw7 new");

        const QString key = folder.filePath(QStringLiteral("release.key"));
        // The public key keygen printed becomes the key the client trusts.
        host.settings.updatePublicKey = QString::fromLatin1(releaseSign({"keygen", key}));
        QStringList toSign{QStringLiteral("sign"), key};
        // Every file under the server tree, subdirectories included, is signed in one call, so
        // each gets a .sig beside it before the local side is set up.
        for (QDirIterator it(server, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            toSign << it.next();
        releaseSign(toSign);

        // The local side holds old copies and the mark "REL 5.0" against the server's "REL 5.1",
        // so the pass takes the new-release path; Help_Zelvanni.ex is not among the old copies.
        setCompany();
        for (const char* name :
             {"NewcmdIsl.ini", "ISL Light Client.exe", "ssleay32.dll", "libeay32.dll",
              "01234567890.ini", "UpdateZelvanni.exe", "Immagini/hw7.png"})
            writeFile(local(QString::fromLatin1(name)), QByteArray("old ") + name);
        writeFile(local(QStringLiteral("relatt.txt")), "REL 5.0\r\n");
    }

    void setCompany() {
        writeFile(local(QStringLiteral("AssDefault.ini")), "[Dati]\r\nIdAzienda=01234567890\r\n");
    }

    QString local(const QString& name) const {
        return QDir(host.settings.m_GetCurrentDir).filePath(name);
    }
    // Builds a path inside the peer's served tree, for tests that spoil or remove server files
    // directly.
    QString onServer(const QString& name) const {
        return peer->root() + QStringLiteral("/HelpZelvanni/") + name;
    }

    // A fresh UpdatePass is built for each run on the same host, so the host's records add up
    // across runs in one test.
    void run() {
        UpdatePass pass(host);
        pass.SB_UpdateClick();
    }

    // Either a command call or a request to end counts as the update program having been started.
    bool updateProgramStarted() const {
        return !host.events.filter(QStringLiteral("F_comando")).isEmpty() ||
               host.events.contains(QStringLiteral("end"));
    }

    QTemporaryDir folder;
    RecordingHost host;
    // Members are destroyed in reverse order, so the peer stops before the temporary folder is
    // removed.
    std::unique_ptr<FtpPeer> peer;
};

} // namespace

TEST_F(SignedUpdateTest, goodRelease_isAppliedAndTheUpdateProgramStarted) {
    serveSignedRelease();

    run();

    // Only the new-release message is shown; a refused signature would add another.
    EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::newReleaseMessage()});
    EXPECT_TRUE(updateProgramStarted());
    EXPECT_EQ(readAll(local(QStringLiteral("Help_Zelvanni.ex"))), QByteArray("new executable"));
    EXPECT_EQ(readAll(local(QStringLiteral("NewcmdIsl.ini"))), kCommandFile);
    EXPECT_EQ(readAll(local(QStringLiteral("01234567890.ini"))),
              QByteArray("[Dati]\r\nRIF=new\r\n"));
    EXPECT_EQ(readAll(local(QStringLiteral("Immagini/hw7.png"))), QByteArray("hw7 new"));
    EXPECT_EQ(readAll(local(QStringLiteral("UpdateZelvanni.exe"))), QByteArray("#!/bin/sh\n"));
    // The update program is left executable after being fetched.
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("UpdateZelvanni.exe"))).isExecutable());
    // Signatures are checked, not kept.
    EXPECT_TRUE(QDir(local({})).entryList({QStringLiteral("*.sig")}, QDir::Files).isEmpty());
    // The commands the server received show that the update program's .sig was fetched from it.
    EXPECT_TRUE(
        peer->commands().contains(QStringLiteral("RETR /HelpZelvanni//UpdateZelvanni.exe.sig")));
}

TEST_F(SignedUpdateTest, goodRelease_overFtpWithTls) {
    startPeer(FtpPeerOptions{false, {}, kPassword, true});
    serveSignedRelease();

    run();

    EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::newReleaseMessage()});
    EXPECT_TRUE(updateProgramStarted());
    EXPECT_EQ(readAll(local(QStringLiteral("Help_Zelvanni.ex"))), QByteArray("new executable"));
    // AUTH TLS as the very first command shows the client asks for TLS before sending its login.
    EXPECT_EQ(peer->commands().value(0), QStringLiteral("AUTH TLS"));
}

// One file of the release spoiled on the server: the pass stops at it, naming it, the local
// copy stays as it was and the update program is not started.
enum class Spoil { changedByte, missingSignature, otherKey };
struct SpoilCase {
    const char* name;
    const char* file; // on the server, under /HelpZelvanni/
    Spoil how;
    bool localCopyMissing = false; // the pass fetches it because it is not there
};

class SignedUpdateRefusal : public SignedUpdateTest,
                            public ::testing::WithParamInterface<SpoilCase> {};

// Each case spoils one served file after signing, then runs the whole pass.
TEST_P(SignedUpdateRefusal, keepsTheOldFile_startsNothing_andNamesTheFile) {
    const SpoilCase& c = GetParam();
    serveSignedRelease();
    const QString file = QString::fromLatin1(c.file);
    // The last path segment, which is the name the refusal message uses.
    const QString name = file.section(QLatin1Char('/'), -1);
    // Company files come from iniclienti on the server but sit directly in the client folder, so
    // only their name is kept; other files keep their subfolder.
    const QString localPath =
        file.startsWith(QStringLiteral("iniclienti/")) ? local(name) : local(file);
    if (c.localCopyMissing)
        QFile::remove(localPath);
    // Taken after the optional removal, so it is the state the pass must leave untouched.
    const QByteArray before = readAll(localPath);

    switch (c.how) {
    case Spoil::changedByte: {
        QByteArray content = readAll(onServer(file));
        // Flipping the low bit of the middle byte keeps the length and leaves the old .sig in
        // place, so only the content check can catch it; every served file is at least one byte
        // long, so the index is valid.
        content[content.size() / 2] = char(content[content.size() / 2] ^ 0x01);
        writeFile(onServer(file), content);
        break;
    }
    case Spoil::missingSignature:
        ASSERT_TRUE(QFile::remove(onServer(file + QStringLiteral(".sig"))));
        break;
    case Spoil::otherKey: {
        // A valid signature made with a fresh key: the file and its .sig are well formed but were
        // not signed by the trusted key.
        const ReleaseSignature::KeyPair other = ReleaseSignature::generateKeyPair();
        const ReleaseSignature::PrivateKey key(other.privateKeyPem);
        const QByteArray content = readAll(onServer(file));
        const std::string signature = key.sign({content.constData(), size_t(content.size())});
        writeFile(onServer(file + QStringLiteral(".sig")),
                  QByteArray(signature.data(), qsizetype(signature.size())));
        break;
    }
    }

    run();

    ASSERT_FALSE(host.shown.shown.isEmpty());
    // For a missing signature only the first line of the message is compared, as it is built here
    // with an empty second argument; the wrong-signature message is compared whole, as a prefix.
    const QString expected = c.how == Spoil::missingSignature
                                 ? UpdatePass::missingSignatureMessage(name, {}).section('\n', 0, 0)
                                 : UpdatePass::wrongSignatureMessage(name);
    EXPECT_TRUE(host.shown.shown.last().startsWith(expected))
        << host.shown.shown.last().toStdString();
    EXPECT_EQ(readAll(localPath), before);
    EXPECT_FALSE(updateProgramStarted());
    // The full layout is restored last even after a refusal.
    EXPECT_EQ(host.events.last(), QStringLiteral("layout"));
    // The refused .sig is not left in the client folder.
    EXPECT_TRUE(QDir(local({})).entryList({QStringLiteral("*.sig")}, QDir::Files).isEmpty());
}

// The lambda turns each case's name into its test name, e.g.
// Table/SignedUpdateRefusal.keepsTheOldFile_startsNothing_andNamesTheFile/executableChangedByte.
INSTANTIATE_TEST_SUITE_P(
    Table, SignedUpdateRefusal,
    ::testing::Values(
        SpoilCase{"executableChangedByte", "Help_Zelvanni.ex", Spoil::changedByte},
        SpoilCase{"updateProgramMissingSignature", "UpdateZelvanni.exe", Spoil::missingSignature},
        SpoilCase{"commandFileOtherKey", "NewcmdIsl.ini", Spoil::otherKey},
        SpoilCase{"releaseMarkChangedByte", "relsrv.txt", Spoil::changedByte},
        SpoilCase{"pictureOtherKey", "Immagini/hw7.png", Spoil::otherKey},
        SpoilCase{"companyFileMissingSignature", "iniclienti/01234567890.ini",
                  Spoil::missingSignature},
        SpoilCase{"libraryChangedByte", "ssleay32.dll", Spoil::changedByte, true},
        SpoilCase{"remoteAssistanceOtherKey", "ISL Light Client.exe", Spoil::otherKey, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Removing both the file and its .sig shows a company file absent from the server is skipped
// without a signature complaint.
TEST_F(SignedUpdateTest, companyFileMissingOnServer_isStillIgnored) {
    serveSignedRelease();
    QFile::remove(onServer(QStringLiteral("iniclienti/01234567890.ini")));
    QFile::remove(onServer(QStringLiteral("iniclienti/01234567890.ini.sig")));

    run();

    EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::newReleaseMessage()});
    EXPECT_TRUE(updateProgramStarted());
}

TEST_F(SignedUpdateTest, unusablePublicKey_refusesEverything_beforeConnecting) {
    serveSignedRelease();
    for (const QString& key :
         {QStringLiteral("not a key"), host.settings.updatePublicKey.left(40)}) {
        host.settings.updatePublicKey = key;
        // Cleared between runs so each run's messages are compared alone.
        host.shown.shown.clear();
        run();
        EXPECT_EQ(host.shown.shown, QStringList{UpdatePass::badPublicKeyMessage()});
    }
    // The peer recorded no command in either run, and the local command file keeps its old
    // content.
    EXPECT_TRUE(peer->commands().isEmpty());
    EXPECT_EQ(readAll(local(QStringLiteral("NewcmdIsl.ini"))), QByteArray("old NewcmdIsl.ini"));
}
