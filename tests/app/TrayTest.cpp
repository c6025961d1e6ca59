// The tray's menu and "Identifica questo PC": the entries in order and what each one runs, the
// identity as the help desk reads it on the phone, and "Copia" on the clipboard.
#include "FindControl.h"
#include "TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace HelpZelvanni;

namespace {

// A fixed identity with one IPv4 and one IPv6 address, so that text() has an exact expected value.
// It is passed to TrayIcon as the identity function, so the tray never reads the real machine
// here.
SystemIdentity known() {
    return SystemIdentity{QStringLiteral("PC-UFFICIO-3"),
                          QStringLiteral("mrossi"),
                          {QStringLiteral("192.0.2.10"), QStringLiteral("2001:db8::5")},
                          QStringLiteral("Debian GNU/Linux 12"),
                          QStringLiteral("Help_Zelvanni 5.0")};
}

// text() writes one "label: value" line per fact, in a fixed order, and joins the two addresses
// with ", ".
TEST(SystemIdentityText, oneLinePerFactAndNoneWhereThereIsNothing) {
    EXPECT_EQ(known().text(), QStringLiteral("Nome computer: PC-UFFICIO-3\nUtente: mrossi\n"
                                             "Indirizzi di rete: 192.0.2.10, 2001:db8::5\n"
                                             "Sistema: Debian GNU/Linux 12\n"
                                             "Programma: Help_Zelvanni 5.0\n"));
    // Clearing a string and emptying a list are both checked, and each must print "(nessuno)"
    // rather than an empty value.
    SystemIdentity bare = known();
    bare.userName.clear();
    bare.addresses.clear();
    EXPECT_TRUE(bare.text().contains(QStringLiteral("Utente: (nessuno)\n")));
    EXPECT_TRUE(bare.text().contains(QStringLiteral("Indirizzi di rete: (nessuno)\n")));
}

// current() reads the running machine, so the test checks only that the fields are not empty and
// that the release ends with " 5.0".
TEST(SystemIdentityText, theCurrentOneNamesThisComputerAndTheRelease) {
    const SystemIdentity id = SystemIdentity::current();
    EXPECT_FALSE(id.computerName.isEmpty());
    EXPECT_FALSE(id.system.isEmpty());
    EXPECT_TRUE(id.release.endsWith(QStringLiteral(" 5.0"))) << id.release.toStdString();
}

TEST(Tray, theMenuRunsEachActionAndCopiesTheIdentity) {
    QStringList ran;
    // The four callbacks are matched to the entries by position. "Identifica questo PC" takes no
    // callback because the tray shows its dialog itself.
    TrayIcon tray({[&] { ran << "nuova"; }, [&] { ran << "interventi"; }, [&] { ran << "uscita"; },
                   [&] { ran << "esci"; }},
                  known);
    // Separators are skipped so that only the visible entry texts are compared.
    QStringList texts;
    for (QAction* a : tray.menu()->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Nuova richiesta...", "Interventi attivi", "Richieste in uscita",
                                  "Identifica questo PC", "Esci"}));
    // The actions are found by object name, not by position, so the order of ran shows that each
    // name is wired to its own callback.
    for (const char* name :
         {"TrayNuovaRichiesta", "TrayInterventi", "TrayRichiesteInUscita", "TrayEsci"})
        control<QAction>(*tray.menu(), name)->trigger();
    EXPECT_EQ(ran, (QStringList{"nuova", "interventi", "uscita", "esci"}));

    // The clipboard is cleared first, so the final check proves that "Copia" wrote the identity.
    QApplication::clipboard()->clear();
    QString shown;
    // The checks after the trigger below rely on trigger returning only after the modal dialog
    // closes. The dialog therefore has to be driven from this zero-delay timer, which runs inside
    // its loop and polls up to 100 times at 20 ms each, about 2 s, for the active modal widget.
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 100; ++i) {
            if (QWidget* d = QApplication::activeModalWidget()) {
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Identifica questo PC"));
                shown = control<QPlainTextEdit>(*d, "TestoIdentita")->toPlainText();
                control<QPushButton>(*d, "BCopia")->click();
                control<QPushButton>(*d, "BChiudi")->click();
                return;
            }
            QTest::qWait(20);
        }
    });
    control<QAction>(*tray.menu(), "TrayIdentifica")->trigger();
    EXPECT_EQ(shown, known().text());
    EXPECT_EQ(QApplication::clipboard()->text(), known().text());
}

} // namespace
