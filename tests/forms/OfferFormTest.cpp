// The offer-request window: its buttons configured from the command file, the references of the
// company, and offers opened as new-request forms addressed to the offer mailbox.
#include "DesktopForms.h"
#include "FindControl.h"
#include "FormsTestSupport.h"
#include "KitError.h"
#include "RequestMessage.h"
#include "TFSend_Mail.h"
#include "TFSend_Offerta.h"
#include "TForm1.h"
#include "TKCustomEdit.h"
#include "TKLabel.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace HelpZelvanni;
using namespace FormsTest;

namespace {

// The command file the window reads. Buttons map to sections by position: SB_S i is section 21+i,
// and SB_H or SB_HI i is section 51+i. So SB_S 0 is section 21, SB_HI 1 is section 52 and SB_HI 2
// is section 53. Par1 of section 7 is the offer recipient when that section is present.
const QByteArray kCommands =
    "[7]\r\nPar1=offerte.speciali@zelvanni.example\r\n"
    "[21]\r\nTC=E\r\nPar1=Gestionale%20contabile\r\nCategoria=GESTIONALE\r\n"
    "Hint=Contabilita e fatture\r\nPulsanteTesto=  GESTIONALE  \r\n"
    "[22]\r\nTC=I\r\nCmd=https://www.zelvanni.example/\r\n"
    "PulsanteTesto=SITO\r\n"
    "[52]\r\nTC=E\r\nPar1=Stampanti%20e%20copiatrici\r\n"
    "Categoria=STAMPANTI\r\n"
    "[53]\r\nPulsanteImmagine=rosso.png\r\n";
// Contact data of the program folder. IdAzienda names the company-data file written beside it, and
// a test compares these exact bytes to show that a cancel left the file untouched.
const QByteArray kAssDefault = "[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Rossi\r\n"
                               "IndicazioniOrari=dopo le 14\r\nRichiestoDa=Mario Rossi\r\n"
                               "Telefono=0461 123456\r\nEmail=mario.rossi@cliente.example\r\n";
// Company data. RIF_ALL lists the references, with bars grouping a value that contains blanks, so
// the list is R1, "R 2" and R3. PUL_ALL gives each reference's button number in the same order: R1
// is 52, "R 2" is 21 and R3 is the non-number xx.
const QByteArray kCompany = "[Dati]\r\nRIF_ALL=R1 |R 2| R3\r\nPUL_ALL=52 21 xx\r\n"
                            "[21]\r\nCategoria=GESTIONALE\r\nRiferimento=R1 |R 2|\r\n"
                            "c_name=Uno Due\r\n";

// A solid red picture, so a test can tell from a single pixel whether a button shows it or its own
// picture.
QByteArray redPng() {
    QImage image(60, 50, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each test gets its own program folder holding the command, contact and company files and the
// picture, plus a configured offer mailbox that serves as the fallback recipient.
class OfferForm : public ::testing::Test {
protected:
    OfferForm() {
        m_folder.write(QStringLiteral("NewcmdIsl.ini"), kCommands);
        m_folder.write(QStringLiteral("AssDefault.ini"), kAssDefault);
        m_folder.write(QStringLiteral("01234567890.ini"), kCompany);
        // Stored under Immagini, where the window finds the file that section 53 names.
        m_folder.write(QStringLiteral("Immagini/rosso.png"), redPng());
        // Used only when the command file has no section 7.
        m_servers.offerMailbox = QStringLiteral("offerte@zelvanni.example");
    }
    // Shown without exec(), so a test can inspect it and click it directly. Showing it before any
    // check lets whatever runs on display take effect first.
    std::unique_ptr<TFSend_Offerta> open() {
        auto window = std::make_unique<TFSend_Offerta>(m_folder.path(), m_servers, m_services);
        window->show();
        return window;
    }
    // Runs `click`; `onForm` acts on the request form if one comes up. True when one did.
    bool withRequestForm(const std::function<void()>& click,
                         const std::function<void(TFSend_Mail&)>& onForm) {
        bool seen = false;
        // Armed before the click because the click blocks in the dialog's exec(). The driver polls
        // every 20 ms for up to 150 tries, about three seconds, and does nothing if no modal
        // window came.
        const OnNextModal driver([&](QWidget* modal) {
            auto* form = dynamic_cast<TFSend_Mail*>(modal);
            // A modal window of any other kind counts as not seen and is only closed.
            seen = form != nullptr;
            if (form)
                onForm(*form);
            // Closing whatever onForm left open lets exec() return, and with it click().
            if (modal->isVisible())
                static_cast<QDialog*>(modal)->reject();
        });
        click();
        return seen;
    }

    ProgramFolder m_folder;
    ServerConfig m_servers;
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    // Declared after the recorders it points to, so those already exist when it is built.
    Services m_services{&m_messages, &m_shell, &m_files};
};

TEST_F(OfferForm, activationAppliesTheCommandFileAndListsTheReferences) {
    auto window = open();
    EXPECT_TRUE(window->windowTitle().isEmpty());
    // Section 21's button text, trimmed of the blanks around it.
    EXPECT_EQ(control<QToolButton>(*window, "SB_S", 0)->text(), QStringLiteral("GESTIONALE"));
    EXPECT_EQ(control<QToolButton>(*window, "SB_S", 0)->toolTip(),
              QStringLiteral("Contabilita e fatture"));
    EXPECT_EQ(control<QToolButton>(*window, "SB_S", 1)->text(), QStringLiteral("SITO"));
    // The command file has no section 51, so the first hardware button keeps the text and hint the
    // window gives it.
    EXPECT_EQ(control<QToolButton>(*window, "SB_H", 0)->text(), QStringLiteral("PC-NOTEBOOK"));
    EXPECT_EQ(control<QToolButton>(*window, "SB_H", 0)->toolTip(),
              QStringLiteral("Pc, Notebook, Portatili, Tablet, Postazione lavoro"));
    EXPECT_EQ(control<QToolButton>(*window, "SB_H", 7)->text(), QStringLiteral("REG CASSE RT."));
    // The ninth hardware button has no text of its own.
    EXPECT_TRUE(control<QToolButton>(*window, "SB_H", 8)->text().isEmpty());
    // The picture named in section 53 replaces the third hardware picture only.
    const QImage third = control<QToolButton>(*window, "SB_HI", 2)->icon().pixmap(40, 40).toImage();
    // The centre of a 40 by 40 rendering of the icon is red only if the file named in section 53
    // was loaded.
    EXPECT_EQ(third.pixelColor(20, 20), QColor(Qt::red));
    const QImage second =
        control<QToolButton>(*window, "SB_HI", 1)->icon().pixmap(40, 40).toImage();
    EXPECT_NE(second.pixelColor(20, 20), QColor(Qt::red));

    QStringList items;
    for (int i = 0; i < control<QComboBox>(*window, "ComboBox1")->count(); ++i)
        items << control<QComboBox>(*window, "ComboBox1")->itemText(i);
    // RIF_ALL split on blanks, with the bars holding "R 2" together.
    EXPECT_EQ(items, (QStringList{"R1", "R 2", "R3"}));
    // No reference is chosen until the user picks one.
    EXPECT_EQ(control<QComboBox>(*window, "ComboBox1")->currentIndex(), -1);
    EXPECT_EQ(window->RecArr(), 2);
}

TEST_F(OfferForm, onlyEmailCommandsOpenARequest) {
    auto window = open();
    EXPECT_FALSE(withRequestForm([&] { control<QToolButton>(*window, "SB_S", 1)->click(); },
                                 [](TFSend_Mail&) {}));
    EXPECT_FALSE(withRequestForm([&] { control<QToolButton>(*window, "SB_SI", 1)->click(); },
                                 [](TFSend_Mail&) {}));
    // SB_H 4 maps to section 55, which the command file lacks.
    EXPECT_FALSE(withRequestForm([&] { control<QToolButton>(*window, "SB_H", 4)->click(); },
                                 [](TFSend_Mail&) {}));
    // None of the three clicks hands anything to the shell either.
    EXPECT_TRUE(m_shell.opened.isEmpty());
}

TEST_F(OfferForm, aCategoryPictureOpensAnOfferRequestToTheOfferMailbox) {
    auto window = open();
    // Installed before the click so the error box from the empty-title check is recorded.
    RecordedErrors errors;
    const bool opened = withRequestForm(
        [&] { control<QToolButton>(*window, "SB_HI", 1)->click(); },
        [&](TFSend_Mail& f) {
            // Section 52 opened from the offer window: mail type OF, and section 7's Par1 as the
            // recipient.
            EXPECT_EQ(f.P_TipoMail(), QStringLiteral("OF"));
            EXPECT_EQ(f.P_CmdInvio(), QStringLiteral("offerte.speciali@zelvanni.example"));
            EXPECT_EQ(f.P_Categoria(), QStringLiteral("STAMPANTI"));
            EXPECT_TRUE(f.windowTitle().endsWith(QStringLiteral("[Stampanti e copiatrici]")));
            EXPECT_EQ(withoutMnemonic(control<QPushButton>(f, "Button2")->text()),
                      QStringLiteral("INVIO OFFERTA"));
            EXPECT_EQ(control<Kit::TKLabel>(f, "KLabel7")->text(),
                      QStringLiteral("Titolo Offeta:"));
            EXPECT_EQ(control<Kit::TKLabel>(f, "KLabel13")->text(),
                      QStringLiteral("Descrizione Offeta:"));
            // Sending with the title still empty fails its check and keeps the form open; Button1
            // then cancels it.
            QTest::mouseClick(control<QPushButton>(f, "Button2"), Qt::LeftButton);
            EXPECT_TRUE(f.isVisible());
            QTest::mouseClick(control<QPushButton>(f, "Button1"), Qt::LeftButton);
        });
    EXPECT_TRUE(opened);
    EXPECT_EQ(errors.shown, QStringList{"Campo Titolo Offeta:Richiesta Obbligatorio."});
    // The window keeps section 52's Par1 decoded, with each %20 turned into a blank.
    EXPECT_EQ(window->emailOggetto(), QStringLiteral("Stampanti e copiatrici"));
    EXPECT_EQ(m_folder.read(QStringLiteral("AssDefault.ini")), kAssDefault); // cancelled
}

TEST_F(OfferForm, withoutAnOfferMailboxInTheCommandFileTheConfiguredOneIsUsed) {
    QByteArray commands = kCommands;
    // Removing section 7 leaves the configured offer mailbox as the only source of the recipient.
    commands.replace("[7]\r\nPar1=offerte.speciali@zelvanni.example\r\n", "");
    m_folder.write(QStringLiteral("NewcmdIsl.ini"), commands);
    auto window = open();
    // SB_H 1 is section 52, a TC=E command.
    EXPECT_TRUE(withRequestForm([&] { control<QToolButton>(*window, "SB_H", 1)->click(); },
                                [](TFSend_Mail& f) {
                                    EXPECT_EQ(f.P_CmdInvio(),
                                              QStringLiteral("offerte@zelvanni.example"));
                                }));
}

TEST_F(OfferForm, searchWithoutAChoiceSaysSoAndABadButtonNumberIsAnError) {
    auto window = open();
    // Nothing chosen and nothing typed: a message appears instead of a form.
    EXPECT_FALSE(withRequestForm([&] { control<QToolButton>(*window, "SBRicerca")->click(); },
                                 [](TFSend_Mail&) {}));
    // A partial text names no item, so the same message follows.
    control<QComboBox>(*window, "ComboBox1")->setEditText(QStringLiteral("R"));
    EXPECT_FALSE(withRequestForm([&] { control<QToolButton>(*window, "SBRicerca")->click(); },
                                 [](TFSend_Mail&) {}));
    EXPECT_EQ(m_messages.shown, (QStringList{"Riferiemento per apertura richiesta non trovata",
                                             "Riferiemento per apertura richiesta non trovata"}));
    // Index 2 is R3, whose PUL_ALL entry xx is not a number.
    control<QComboBox>(*window, "ComboBox1")->setCurrentIndex(2); // its button number is "xx"
    // Called directly rather than through a click, so the thrown Kit::Error reaches EXPECT_THROW.
    EXPECT_THROW(window->SBRicercaClick(), Kit::Error);
}

// A reference typed in full chooses its item, as in the main window.
TEST_F(OfferForm, typedReferenceOpensTheRequestOfItsButton) {
    auto window = open();
    control<QComboBox>(*window, "ComboBox1")->setCurrentIndex(0);
    // Text typed over the pick of R1 spells out "R 2", so "R 2" wins. Its PUL_ALL button number is
    // 21, and the form gets category GESTIONALE.
    control<QComboBox>(*window, "ComboBox1")->setEditText(QStringLiteral("R 2"));
    EXPECT_TRUE(withRequestForm([&] { control<QToolButton>(*window, "SBRicerca")->click(); },
                                [](TFSend_Mail& f) {
                                    EXPECT_EQ(f.P_Categoria(), QStringLiteral("GESTIONALE"));
                                    EXPECT_EQ(f.P_Riferimento(), QStringLiteral("R 2"));
                                }));
    EXPECT_TRUE(m_messages.shown.isEmpty());
}

// A reference chosen in the window: the offer for its button, the reference preset and fixed,
// delivered to a real SMTP peer; the contact data are kept after OK.
TEST_F(OfferForm, searchedReferenceIsOfferedAndArrivesFromTheOfferSender) {
    SmtpPeer peer;
    // A port of 0 means the peer did not start.
    ASSERT_GT(peer.port(), 0);
    const ServerConfig peerServers = peer.servers();
    // Only the SMTP fields and the help-desk mailbox come from the peer; the offer recipient stays
    // section 7's Par1.
    m_servers.smtpHost = peerServers.smtpHost;
    m_servers.smtpPort = peerServers.smtpPort;
    m_servers.smtpCaFile = peerServers.smtpCaFile;
    m_servers.helpDeskMailbox = peerServers.helpDeskMailbox;
    auto window = open();
    // Index 1 is "R 2", whose button is 21.
    control<QComboBox>(*window, "ComboBox1")->setCurrentIndex(1);
    EXPECT_TRUE(withRequestForm(
        [&] { control<QToolButton>(*window, "SBRicerca")->click(); },
        [&](TFSend_Mail& f) {
            EXPECT_EQ(f.P_Riferimento(), QStringLiteral("R 2"));
            // The form arrives with the same reference chosen and the choice locked.
            EXPECT_EQ(control<QComboBox>(f, "ComboBox1")->currentIndex(), 1);
            EXPECT_FALSE(control<QComboBox>(f, "ComboBox1")->isEnabled());
            control<Kit::TKEdit>(f, "KEdit6")->setText(QStringLiteral("Licenze aggiuntive"));
            control<QPlainTextEdit>(f, "Memo3")->setPlainText(QStringLiteral("Tre postazioni"));
            control<Kit::TKEdit>(f, "KEdit5")->setText(QStringLiteral("333 111222"));
            QTest::mouseClick(control<QPushButton>(f, "Button2"), Qt::LeftButton);
            // Accepted only once the peer has taken the message.
            EXPECT_EQ(f.result(), QDialog::Accepted);
        }));

    ASSERT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);
    const ReadMail mail = peer.read(1);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.defects, QStringList());
    EXPECT_EQ(mail.subject,
              QStringLiteral("Zelvanni S.r.l. Richiesta Offerta : Licenze aggiuntive / "
                             "Categoria : GESTIONALE"));
    // The sender name marks an offer; requests from the main window carry a different name.
    EXPECT_EQ(mail.from, (MailAddresses{{QStringLiteral("App Richiesta Offerta"),
                                         QStringLiteral("helpdesk@zelvanni.example")}}));
    // Addressed to section 7's mailbox, with replies going to the contact address from
    // AssDefault.ini.
    EXPECT_EQ(mail.to,
              (MailAddresses{{QString(), QStringLiteral("offerte.speciali@zelvanni.example")}}));
    EXPECT_EQ(mail.replyTo,
              (MailAddresses{{QString(), QStringLiteral("mario.rossi@cliente.example")}}));
    // The block between the two [#appint#] markers carries the company id, the contact address and
    // the chosen reference.
    const QByteArray body = "Richiesta Offerta :\r\nTre postazioni\r\n"
                            "Indicazioni Preferenza orario contatto: dopo le 14\r\n"
                            "Richiesto da: Mario Rossi\r\nRecapito telefonico: 333 111222\r\n\r\n"
                            "[#appint#]\r\nPartitaIva=01234567890\r\n"
                            "mittente=mario.rossi@cliente.example\r\nRiferimento=R 2\r\n"
                            "Categoria=\r\n[#appint#]\r\n";
    EXPECT_EQ(mail.body, QString::fromUtf8(body));
    EXPECT_TRUE(mail.attachments.empty());
    EXPECT_EQ(m_messages.shown,
              QStringList{requestSuccessMessage(QStringLiteral("mario.rossi@cliente.example"),
                                                QString::fromUtf8(body))});
    // After OK the edited phone number is written back, while the requester stays as it was
    // loaded.
    EXPECT_EQ(m_folder.dati("Telefono"), QStringLiteral("333 111222"));
    EXPECT_EQ(m_folder.dati("RichiestoDa"), QStringLiteral("Mario Rossi"));
}

// The hidden offer button of the main window opens the window; "Exit" closes it with OK.
TEST_F(OfferForm, mainWindowOfferButtonOpensTheWindowAndExitClosesIt) {
    DesktopForms forms(m_folder.path(), m_servers, m_services);
    // The main window opens the offer window through these forms.
    TForm1 main(m_folder.path(), m_servers, m_services, forms);
    int result = -1;
    const OnNextModal driver([&](QWidget* modal) {
        auto* window = dynamic_cast<TFSend_Offerta*>(modal);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(control<QToolButton>(*window, "SB_S", 0)->text(), QStringLiteral("GESTIONALE"));
        // SB_T5 of the offer window closes it with OK.
        QTest::mouseClick(control<QToolButton>(*window, "SB_T5"), Qt::LeftButton);
        result = window->result();
        // Rejecting only a window that is still open lets exec() return without changing the
        // result already recorded.
        if (window->isVisible())
            window->reject();
    });
    // click() works on a hidden button, so the test never needs to show it.
    control<QToolButton>(main, "SB_T7")->click();
    EXPECT_EQ(result, QDialog::Accepted);
}

} // namespace
