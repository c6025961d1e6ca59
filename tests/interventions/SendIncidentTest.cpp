// The additional-communication form: its checks in order, the address key filter, and the
// message as the help desk's SMTP server receives it, with the contact keys saved only after a
// successful send.
#include "FindControl.h"
#include "InterventionsTestSupport.h"

#include "SmtpTestPeer.h"
#include "WrappedText.h"

#include "AttachmentsPanel.h"
#include "IniFile.h"
#include "KitError.h"
#include "TFSend_Incident.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace HelpZelvanni;
using namespace InterventionsTest;

namespace {

using SmtpTest::kMailbox;
using SmtpTest::SmtpPeer;

class SendIncident : public ::testing::Test {
protected:
    // A form as the interventions window hands it over: intervention 110, initform done.
    std::unique_ptr<TFSend_Incident> form(const ProgramFolder& folder, int smtpPort = 0,
                                          const QString& caFile = {}) {
        InterventionsContext c;
        c.programFolder = folder.path();
        c.servers.smtpHost = QStringLiteral("127.0.0.1");
        c.servers.smtpPort = smtpPort > 0 ? smtpPort : 1;
        c.servers.smtpCaFile = caFile;
        c.servers.helpDeskMailbox = kMailbox;
        c.services = Services{&m_messages, &m_shell, &m_files};
        auto f = std::make_unique<TFSend_Incident>(c);
        control<Kit::TKEdit>(*f, "Edit1")->setText(QStringLiteral("110"));
        control<Kit::TKEdit>(*f, "Edit2")->setText(QStringLiteral("Titolo dell'intervento"));
        f->initform();
        return f;
    }

    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
};

const QString kContacts = QStringLiteral("[Dati]\r\nIdAzienda=11111111111\r\nEmail=Mario.Rossi@"
                                         "Example.it\r\nRichiestoDa=Mario Rossi\r\nTelefono=02 "
                                         "123\r\nIndicazioniOrari=mattina\r\n");

TEST_F(SendIncident, initformLoadsTheContactDataAndTheCaptionsAreTheSystems) {
    ProgramFolder folder(kContacts);
    auto f = form(folder);
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEditg")->text(), QStringLiteral("11111111111"));
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEmail")->text(), QStringLiteral("Mario.Rossi@Example.it"));
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEdit4")->text(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEdit5")->text(), QStringLiteral("02 123"));
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEdit3")->text(), QStringLiteral("mattina"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("COMUNICAZIONE AGGIUNTIVA DA INVIARE A HELP-DESK "
                                               "ZELVANNI (Inerente  Intervento Selezionato)"));
    for (Kit::TKEdit* e : {control<Kit::TKEdit>(*f, "Edit1"), control<Kit::TKEdit>(*f, "Edit2"),
                           control<Kit::TKEdit>(*f, "Edit3"), control<Kit::TKEdit>(*f, "Edit4"),
                           control<Kit::TKEdit>(*f, "Edit5")})
        EXPECT_TRUE(e->isReadOnly());
    EXPECT_TRUE(control<QPlainTextEdit>(*f, "Memo1")->isReadOnly());
    EXPECT_TRUE(control<QPlainTextEdit>(*f, "Memo2")->isReadOnly());
    EXPECT_EQ(f->smtpSettings().Porta, 1);
    EXPECT_EQ(f->smtpSettings().Password, QStringLiteral("Kep51903-1977"));

    ProgramFolder empty(QString{});
    QFile::remove(empty.assDefault());
    auto g = form(empty);
    EXPECT_TRUE(control<Kit::TKEdit>(*g, "KEmail")->text().isEmpty());
    EXPECT_TRUE(control<Kit::TKEdit>(*g, "KEditg")->text().isEmpty());
}

// The first failing check names its field, takes the focus and stops before any delivery.
TEST_F(SendIncident, checksRunInOrderAndStopAtTheFirst) {
    struct Case {
        const char* name;
        std::function<void(TFSend_Incident&)> spoil;
        QString message;
        std::function<QWidget*(TFSend_Incident&)> field;
    };
    const Case cases[] = {
        {"title",
         [](TFSend_Incident& f) {
             control<Kit::TKEdit>(f, "KEdit6")->clear();
             control<QPlainTextEdit>(f, "Memo3")->clear();
         },
         QStringLiteral("Campo Titolo: Obbligatorio"),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit6"); }},
        {"text",
         [](TFSend_Incident& f) {
             control<QPlainTextEdit>(f, "Memo3")->clear();
             control<Kit::TKEdit>(f, "KEdit4")->clear();
         },
         QStringLiteral("Campo Descrizione : Obbligatorio"),
         [](TFSend_Incident& f) -> QWidget* { return control<QPlainTextEdit>(f, "Memo3"); }},
        {"requester",
         [](TFSend_Incident& f) {
             control<Kit::TKEdit>(f, "KEdit4")->clear();
             control<Kit::TKEdit>(f, "KEdit5")->clear();
         },
         QStringLiteral("Richiesto da Obbligatorio"),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit4"); }},
        {"telephone",
         [](TFSend_Incident& f) {
             control<Kit::TKEdit>(f, "KEdit5")->clear();
             control<Kit::TKEdit>(f, "KEmail")->clear();
         },
         QStringLiteral("Campo Recapito telefonico Obbligatorio"),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit5"); }},
        {"address", [](TFSend_Incident& f) { control<Kit::TKEdit>(f, "KEmail")->clear(); },
         QStringLiteral("Indirizzo Mail Mitttente Obbligatorio"),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }},
        {"two addresses",
         [](TFSend_Incident& f) {
             control<Kit::TKEdit>(f, "KEmail")->setText(QStringLiteral("a@b.it;c@d.it"));
         },
         QStringLiteral("è possibile Specificare solo un indirizzo mail "),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }},
        {"bad address",
         [](TFSend_Incident& f) {
             control<Kit::TKEdit>(f, "KEmail")->setText(QStringLiteral("mario@.it"));
         },
         QStringLiteral("Indirizzo Mail non Valido  "),
         [](TFSend_Incident& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder(kContacts);
        auto f = form(folder);
        control<Kit::TKEdit>(*f, "KEdit6")->setText(QStringLiteral(" "));
        control<QPlainTextEdit>(*f, "Memo3")->setPlainText(QStringLiteral("testo"));
        c.spoil(*f);
        try {
            f->Button2Click();
            ADD_FAILURE() << "the check did not stop the send";
        } catch (const Kit::Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_EQ(f->focusWidget(), c.field(*f));
        EXPECT_TRUE(m_messages.shown.isEmpty()); // no delivery was tried
        EXPECT_FALSE(control<QPushButton>(*f, "Button2")->isHidden());
        EXPECT_EQ(folder.assDefaultBytes(), kContacts.toUtf8());
    }
}

TEST_F(SendIncident, addressFieldRefusesWhatTheRuleForbids) {
    ProgramFolder folder(QString{});
    auto f = form(folder);
    QTest::keyClicks(control<Kit::TKEdit>(*f, "KEmail"), QStringLiteral("@Mario@x.IT"));
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEmail")->text(), QStringLiteral("ario@x."));
}

TEST_F(SendIncident, sentCommunicationReachesTheHelpDeskAndSavesTheContacts) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    ProgramFolder folder(QStringLiteral("[Dati]\r\nIdAzienda=11111111111\r\nEmail=Mario.Rossi@"
                                        "Example.it\r\n"));
    QTemporaryDir files;
    const QString attachment = files.filePath(QStringLiteral("foto.pdf"));
    QFile a(attachment);
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("%PDF-1.4 prova");
    a.close();
    m_files.answers.push_back(attachment);

    auto f = form(folder, peer.port(), peer.caFile());
    control<Kit::TKEdit>(*f, "KEdit6")->setText(QStringLiteral("Aggiornamento "));
    control<QPlainTextEdit>(*f, "Memo3")->setPlainText(QStringLiteral("Riga uno\nRiga due"));
    control<Kit::TKEdit>(*f, "KEdit4")->setText(QStringLiteral("Mario Rossi"));
    control<Kit::TKEdit>(*f, "KEdit5")->setText(QStringLiteral("02 123"));
    control<QToolButton>(*f, "SBAllegato")->click();
    ASSERT_EQ(control<AttachmentsPanel>(*f, "XPAllegati")->entries().size(), 1);
    control<Kit::TKEdit>(*f, "Edit1")
        ->setText(QStringLiteral("110")); // read-only to the user, set by the window
    f->Button2Click();

    EXPECT_EQ(f->result(), QDialog::Accepted);
    const SmtpTest::ReadMail mail = peer.read(1);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.defects, QStringList());
    EXPECT_EQ(mail.subject,
              QStringLiteral("#110 - Zelvanni S.r.l.  Comunicazione : Aggiornamento "));
    EXPECT_EQ(mail.to,
              (SmtpTest::MailAddresses{{QString(), QStringLiteral("helpdesk@zelvanni.example")}}));
    EXPECT_EQ(mail.replyTo,
              (SmtpTest::MailAddresses{{QString(), QStringLiteral("Mario.Rossi@Example.it")}}));
    EXPECT_EQ(mail.body,
              QStringLiteral(
                  "Comunicazione :\r\nRiga uno\r\nRiga due\r\nIndicazioni Preferenza orario "
                  "contatto: \r\nRichiesto da: Mario Rossi\r\nRecapito telefonico: 02 123\r\n\r\n"
                  "[#appint#]\r\nPartitaIva=11111111111\r\nmittente=Mario.Rossi@Example.it\r\n"
                  "[#appint#]\r\n"));
    EXPECT_EQ(mail.attachmentNames(), QStringList{QStringLiteral("foto.pdf")});
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].name, QStringLiteral("foto.pdf")); // Content-Type's name=
    EXPECT_EQ(mail.attachments[0].contentType, QStringLiteral("application/pdf"));
    ASSERT_EQ(m_messages.shown.size(), 1);
    EXPECT_TRUE(m_messages.shown[0].startsWith(QStringLiteral("MAIL INVIATA CORRETTAMENTE")));
    EXPECT_TRUE(m_messages.shown[0].contains(QStringLiteral(" Oggetto : #110 - Zelvanni")));

    // All four keys are written, the empty contact time included.
    const IniFile saved(folder.assDefault());
    const QString dati = QStringLiteral("Dati");
    EXPECT_EQ(saved.readString(dati, QStringLiteral("RichiestoDa")), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(saved.readString(dati, QStringLiteral("Telefono")), QStringLiteral("02 123"));
    EXPECT_EQ(saved.readString(dati, QStringLiteral("Email")),
              QStringLiteral("Mario.Rossi@Example.it"));
    EXPECT_TRUE(folder.assDefaultBytes().contains("IndicazioniOrari="));
    EXPECT_FALSE(control<QPushButton>(*f, "Button1")->isHidden());
}

// The help desk reads the text as the user saw it in the box: a long line arrives split where
// the box wrapped it, with nothing lost.
TEST_F(SendIncident, longLineArrivesSplitWhereTheBoxWrapsIt) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    ProgramFolder folder(kContacts);
    auto f = form(folder, peer.port(), peer.caFile());
    f->show();
    control<Kit::TKEdit>(*f, "KEdit6")->setText(QStringLiteral("Titolo"));
    control<QPlainTextEdit>(*f, "Memo3")->setPlainText(TestSupport::longLine());
    f->Button2Click();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    const SmtpTest::ReadMail mail = peer.read(1);
    ASSERT_TRUE(mail.found);
    const QStringList lines = TestSupport::linesBetween(
        mail.body, QStringLiteral("Comunicazione :"), QStringLiteral("Indicazioni"));
    EXPECT_GT(lines.size(), 1) << mail.body.toStdString();
    EXPECT_EQ(lines.join(QString()), TestSupport::longLine());
}

// Escape and the close box ask before typed text is lost; a form as filled closes at once.
TEST_F(SendIncident, closingAFormWithTypedTextAsksFirst) {
    struct Case {
        const char* name;
        bool typed;
        bool closeBox;
        bool discard; // the answer
        bool stays;
    };
    const Case cases[] = {
        {"unchanged, Escape", false, false, false, false},
        {"unchanged, close box", false, true, false, false},
        {"typed, Escape, No", true, false, false, true},
        {"typed, close box, No", true, true, false, true},
        {"typed, Escape, Sì", true, false, true, false},
        {"typed, close box, Sì", true, true, true, false},
    };
    const QString question = QStringLiteral("Annullare? Il testo inserito andrà perso.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder(kContacts);
        auto f = form(folder);
        f->show();
        auto* text = control<QPlainTextEdit>(*f, "Memo3");
        text->setFocus();
        if (c.typed)
            QTest::keyClicks(text, QStringLiteral("scritto"));
        m_messages.asked.clear();
        m_messages.answer = c.discard;
        if (c.closeBox) {
            QCloseEvent close;
            QApplication::sendEvent(f.get(), &close);
        } else {
            QTest::keyClick(text, Qt::Key_Escape);
        }
        EXPECT_EQ(f->isVisible(), c.stays);
        EXPECT_EQ(m_messages.asked, c.typed ? QStringList{question} : QStringList{});
        if (c.stays) {
            EXPECT_EQ(text->toPlainText(), QStringLiteral("scritto"));
        }
    }
}

// A 1366x768 screen less a panel and the title bar leaves about 700 pixels: the whole form,
// its buttons included, fits there.
TEST_F(SendIncident, fitsASmallLaptopScreenWithItsButtonsVisible) {
    ProgramFolder folder(kContacts);
    auto f = form(folder);
    f->show();
    EXPECT_LE(f->height(), 700);
    EXPECT_LE(f->width(), 1366);
    EXPECT_GE(f->height(), f->minimumSizeHint().height());
    for (const char* name : {"Button1", "Button2"}) {
        const QPushButton* b = control<QPushButton>(*f, name);
        EXPECT_TRUE(b->isVisible()) << name;
        EXPECT_TRUE(f->rect().contains(QRect(b->mapTo(f.get(), QPoint(0, 0)), b->size()))) << name;
    }
}

TEST_F(SendIncident, failedDeliveryKeepsTheFormAndWritesNothing) {
    ProgramFolder folder(kContacts);
    auto f = form(folder); // port 1: nothing listens
    control<Kit::TKEdit>(*f, "KEdit6")->setText(QStringLiteral("Titolo"));
    control<QPlainTextEdit>(*f, "Memo3")->setPlainText(QStringLiteral("testo"));
    control<Kit::TKEdit>(*f, "KEdit4")->setText(QStringLiteral("Altro Nome"));
    f->Button2Click();
    EXPECT_NE(f->result(), QDialog::Accepted);
    ASSERT_EQ(m_messages.shown.size(), 1);
    EXPECT_TRUE(m_messages.shown[0].startsWith(
        QStringLiteral("ATTENZIONE !!!! PROBLEMA INVIO MAIL  daMario.Rossi@Example.it")));
    EXPECT_EQ(folder.assDefaultBytes(), kContacts.toUtf8());
    EXPECT_FALSE(control<QPushButton>(*f, "Button1")->isHidden());
    EXPECT_FALSE(control<QPushButton>(*f, "Button2")->isHidden());
    EXPECT_EQ(control<Kit::TKEdit>(*f, "KEdit4")->text(), QStringLiteral("Altro Nome"));
    // What was typed went to the outbox: Escape closes the form without asking.
    f->show();
    QTest::keyClick(control<QPlainTextEdit>(*f, "Memo3"), Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(m_messages.asked.isEmpty());
}

} // namespace
