// The update pass on the real main window, from SB_Update's click to the next start.
#include "MainWindowUpdate.h"
#include "FindControl.h"
#include "Forms.h"
#include "FtpPeer.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "TForm1.h"
#include "UpdatePass.h"

#include <QListWidget>
#include <QProgressBar>
#include <QToolButton>

using namespace HelpZelvanni;
using namespace HelpZelvanni::Test;

namespace {

// Writes into a folder that already exists and makes no parent folders.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(MainWindowUpdate, newRelease_startsTheUpdateProgramEndsAndTheNextStartDropsTheNewExecutable) {
    FtpPeer peer;
    // Every file the pass downloads is put with the content "x"; the server's release line differs
    // from the local relatt.txt, which makes this a new release.
    for (const char* name : {"NewcmdIsl.ini", "ISL Light Client.exe", "ssleay32.dll",
                             "libeay32.dll", "Help_Zelvanni.ex", "UpdateZelvanni.exe"})
        peer.put(QStringLiteral("HelpZelvanni/") + QString::fromLatin1(name), "x");
    peer.put(QStringLiteral("HelpZelvanni/relsrv.txt"), "REL 5.1\r\n");
    QTemporaryDir folder;
    writeFile(folder.filePath(QStringLiteral("relatt.txt")), "REL 5.0\r\n");

    // Only the FTP host and port are set; the rest keeps ServerConfig's defaults.
    ServerConfig config;
    config.ftpHost = QStringLiteral("127.0.0.1");
    config.ftpPort = peer.port();
    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    RecordingForms forms;
    int endRequests = 0;
    {
        TForm1 form(folder.path(), config, Services{&messages, &shell, &files}, forms);
        form.setEndRequest([&] { ++endRequests; });
        installUpdatePass(form);
        // Every expectation follows the click without waiting, so the whole pass has to finish
        // inside click().
        control<QToolButton>(form, "SB_Update")->click();

        EXPECT_EQ(messages.shown, QStringList{UpdatePass::newReleaseMessage()});
        EXPECT_EQ(shell.opened, QStringList{folder.filePath(QStringLiteral("UpdateZelvanni.exe"))});
        EXPECT_EQ(endRequests, 1);
        EXPECT_TRUE(form.fullLayout());
        EXPECT_FALSE(control<QProgressBar>(form, "ProgressBar1")->isVisible());
        ASSERT_EQ(control<QListWidget>(form, "LB_NewRel")->count(), 1);
        // The release lists show the text lines without their CRLF.
        EXPECT_EQ(control<QListWidget>(form, "LB_NewRel")->item(0)->text(),
                  QStringLiteral("REL 5.1"));
        ASSERT_EQ(control<QListWidget>(form, "LB_AttRel")->count(), 1);
        EXPECT_EQ(control<QListWidget>(form, "LB_AttRel")->item(0)->text(),
                  QStringLiteral("REL 5.0"));
        // The new executable is still present after the pass; the expectation after the block
        // requires that constructing the next TForm1 removes it.
        EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Help_Zelvanni.ex"))));
    }
    TForm1 nextStart(folder.path(), config, Services{&messages, &shell, &files}, forms);
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Help_Zelvanni.ex"))));
}

TEST(MainWindowUpdate, unreachableServer_showsTheErrorAndTheFullLayout) {
    QTemporaryDir folder;
    ServerConfig config;
    config.ftpHost = QStringLiteral("127.0.0.1");
    // Port 1 is used on the expectation that nothing there accepts the connection.
    config.ftpPort = 1; // nothing listens on a privileged port here
    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    RecordingForms forms;
    TForm1 form(folder.path(), config, Services{&messages, &shell, &files}, forms);
    int afterPass = 0; // the queued requests' delivery follows a failed pass too
    // The callback given to installUpdatePass must run exactly once, even when the pass fails.
    installUpdatePass(form, [&] { ++afterPass; });
    control<QToolButton>(form, "SB_Update")->click();
    EXPECT_EQ(afterPass, 1);

    ASSERT_EQ(messages.shown.size(), 1);
    // Exactly one message is shown, and it mentions "connect" in any letter case.
    EXPECT_TRUE(messages.shown[0].contains(QStringLiteral("connect"), Qt::CaseInsensitive));
    EXPECT_TRUE(form.fullLayout());
    // A failed pass leaves the full layout on screen and does not ask the program to end.
    EXPECT_FALSE(form.endRequested());
}
