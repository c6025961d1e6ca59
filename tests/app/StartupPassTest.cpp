// The main window on a real X display with no window manager, as in kiosk sessions, remote
// desktops and automation: nothing activates a shown window there, and the start-up pass used
// to wait for an activation that never came. The test never activates the window itself.
#include "Application.h"
#include "TForm1.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

TEST(StartupPass, withoutAWindowManager_runsOnceWhenTheWindowIsFirstShown) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
        << "needs an X display without a window manager (xvfb-run)";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QDir(folder.path()).mkdir(QStringLiteral("Immagini"));
    QFile company(QDir(folder.path()).filePath(QStringLiteral("AssDefault.ini")));
    ASSERT_TRUE(company.open(QIODevice::WriteOnly));
    company.write("[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Demo\r\nRichiestoDa=Mario "
                  "Rossi\r\nTelefono=02 123\r\n");
    company.close();

    ServerConfig config;
    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    RecordingForms forms;
    TForm1 form(folder.path(), config, Services{&messages, &shell, &files}, forms);
    int passes = 0;
    form.setUpdatePass([&](TForm1&) { ++passes; });
    form.show();

    EXPECT_TRUE(QTest::qWaitFor([&] { return passes > 0; }, 5000));
    EXPECT_TRUE(form.fullLayout());
    // Asked for on the first show, the activation comes without a window manager too.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form, 5000));

    // Neither the activation that follows nor a later show runs the pass again.
    form.hide();
    form.show();
    QTest::qWait(200);
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(messages.shown.isEmpty());
}
