// The new-request form: initialisation from the program folder, the reference list and the
// ALTRO item, the seven checks of send, and whole requests delivered to a real SMTP peer from the
// main window's dispatch, including the failures that leave the form open.
#include "AttachmentsPanel.h"
#include "DesktopForms.h"
#include "FindControl.h"
#include "FormsTestSupport.h"
#include "LoopbackSocket.h"
#include "Outbox.h"
#include "RequestMessage.h"
#include "TFSend_Mail.h"
#include "TForm1.h"
#include "TKCustomEdit.h"
#include "TXZRKPanel.h"
#include "WrappedText.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

using namespace HelpZelvanni;
using namespace FormsTest;

namespace {

// IdAzienda has blanks on both sides. The form shows it trimmed and still finds 01234567890.ini,
// and the failure tests compare these exact bytes to show that a cancel wrote nothing.
const QByteArray kAssDefault = "[Dati]\r\nIdAzienda= 01234567890 \r\nRagioneSociale=Rossi\r\n"
                               "IndicazioniOrari=dopo le 14\r\nRichiestoDa=Mario Rossi\r\n"
                               "Telefono=0461 123456\r\nEmail=mario.rossi@cliente.example\r\n";
// Button 52 has three references; in 53 two of them share the reference "R9".
const QByteArray kCompany = "[52]\r\nCategoria=STAMPANTI STAMPANTI MULTIFUNZIONE\r\n"
                            "Riferimento=R1 R2 R3\r\nMatricola=M1 M2 M3\r\n"
                            "Descrizione=|Laser A4| |Getto d'inchiostro| Plotter\r\n"
                            "Mac=aa bb cc\r\nprogetto=P1 P2 P3\r\nc_name=PRN-1 PRN-2 PRN-3\r\n"
                            "[53]\r\nRiferimento=R9 R8 R9\r\nc_name=A B C\r\n";
// The recipient passed to initform and to F_comando. It comes back as P_CmdInvio, as the To of the
// mail and as the To of a queued outbox entry.
const QString kRecipient = QStringLiteral("stampanti@zelvanni.example");
// The Email value of kAssDefault, which the tests expect as the reply-to address and inside the
// success and failure messages.
const QString kSender = QStringLiteral("mario.rossi@cliente.example");

// Message boxes, with whether the send and cancel buttons, and the line that says which attempt
// runs, were showing when each came up.
class WatchingMessages : public IMessages {
public:
    // Records each information box together with what the form showed at that moment, so the tests
    // can show that a send hid its buttons and status line before reporting.
    void information(QWidget*, const QString& text) override {
        shown << text;
        // False whenever no form is set.
        buttonsShowing << (form && (control<QPushButton>(*form, "Button1")->isVisible() ||
                                    control<QPushButton>(*form, "Button2")->isVisible()));
        statusShowing << (form && control<QLabel>(*form, "LStatoInvio")->isVisible());
    }
    // Every confirmation is recorded, and the reply is whatever the test put in answer.
    bool confirm(QWidget*, const QString& text) override {
        asked << text;
        return answer;
    }
    // Set by open() and by the dispatch driver before the form can report anything.
    TFSend_Mail* form = nullptr;
    QStringList asked;
    // Yes by default, so a confirmation closes the form unless a test says otherwise.
    bool answer = true;
    QStringList shown;
    QList<bool> buttonsShowing;
    QList<bool> statusShowing;
};

class RequestForm : public ::testing::Test {
protected:
    // No command file here: each form gets its button, caption and recipient directly.
    RequestForm() {
        m_folder.write(QStringLiteral("AssDefault.ini"), kAssDefault);
        m_folder.write(QStringLiteral("01234567890.ini"), kCompany);
    }
    // A shown form for button `button`, pointed at `servers`.
    std::unique_ptr<TFSend_Mail> open(int button, const QString& preset,
                                      const ServerConfig& servers = unreachable()) {
        // Not modal, so the test drives it with direct calls and key clicks.
        auto form = std::make_unique<TFSend_Mail>(m_folder.path(), servers, m_services);
        // Set before initform, so any box raised while the form fills is matched to it.
        m_messages.form = form.get();
        // The arguments are the button number, caption, category, preset reference, recipient and
        // mail type RA.
        form->initform(button, QStringLiteral("Stampanti e copiatrici"),
                       QStringLiteral("STAMPANTI"), preset, kRecipient, QStringLiteral("RA"));
        form->show();
        return form;
    }
    static ServerConfig unreachable() {
        ServerConfig s;
        // Port 1 on the loopback address, for tests where a send must not reach a mail server.
        s.smtpHost = QStringLiteral("127.0.0.1");
        s.smtpPort = 1;
        return s;
    }
    // The title ends with a blank and both fields hold non-ASCII letters. The blank survives into
    // the subject, and the two description lines arrive joined by CRLF.
    static void fill(TFSend_Mail& form) {
        control<Kit::TKEdit>(form, "KEdit6")->setText(QStringLiteral("Stampante è ferma "));
        control<QPlainTextEdit>(form, "Memo3")
            ->setPlainText(QStringLiteral("La stampante del 2° piano\nnon stampa più"));
    }

    ProgramFolder m_folder;
    WatchingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    // Declared after the recorders it points to, so those exist when it is built.
    Services m_services{&m_messages, &m_shell, &m_files};
};

TEST_F(RequestForm, initformLoadsTheContactDataAndNamesTheCategoryInTheCaption) {
    // Never shown, so the hidden fields below are checked with isVisibleTo.
    TFSend_Mail form(m_folder.path(), ServerConfig{}, m_services);
    // initform returns the caption it was given.
    EXPECT_EQ(form.initform(52, QStringLiteral("Stampanti e copiatrici"),
                            QStringLiteral("STAMPANTI"), QString(), kRecipient,
                            QStringLiteral("RA")),
              QStringLiteral("Stampanti e copiatrici"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("NUOVA RICHIERSTA DI INTERVENTO PER LA "
                                                 "CATEGORIA [Stampanti e copiatrici]"));
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEdit3")->text(), QStringLiteral("dopo le 14"));
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEdit4")->text(), QStringLiteral("Mario Rossi"));
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEdit5")->text(), QStringLiteral("0461 123456"));
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEmail")->text(), kSender);
    // The company id without the blanks it has in AssDefault.ini.
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEditg")->text(), QStringLiteral("01234567890"));
    EXPECT_EQ(form.P_CmdInvio(), kRecipient);
    EXPECT_EQ(form.P_TipoMail(), QStringLiteral("RA"));
    EXPECT_EQ(form.smtpSettings().Password, QStringLiteral("Kep51903-1977"));
    EXPECT_EQ(withoutMnemonic(control<QPushButton>(form, "Button2")->text()),
              QStringLiteral("INVIO RICHIESTA "));
    EXPECT_FALSE(control<Kit::TKEdit>(form, "KEditg")->isVisibleTo(&form));
    EXPECT_FALSE(control<QPlainTextEdit>(form, "Memo1")->isVisibleTo(&form));
    EXPECT_FALSE(control<QPushButton>(form, "Button3")->isVisibleTo(&form));
}

// Escape on a form as the program filled it closes it at once; with typed text it asks first,
// and No keeps the form and the text.
TEST_F(RequestForm, escapeAsksBeforeTypedTextIsLost) {
    auto untouched = open(52, QString());
    // Escape right after opening: nothing was typed, so no question is asked.
    QTest::keyClick(control<Kit::TKEdit>(*untouched, "KEdit6"), Qt::Key_Escape);
    EXPECT_FALSE(untouched->isVisible());
    EXPECT_TRUE(m_messages.asked.isEmpty());

    auto typed = open(52, QString());
    QTest::keyClicks(control<Kit::TKEdit>(*typed, "KEdit6"), QStringLiteral("Stampante"));
    // No keeps the form and the typed title.
    m_messages.answer = false;
    QTest::keyClick(control<Kit::TKEdit>(*typed, "KEdit6"), Qt::Key_Escape);
    EXPECT_TRUE(typed->isVisible());
    EXPECT_EQ(control<Kit::TKEdit>(*typed, "KEdit6")->text(), QStringLiteral("Stampante"));
    m_messages.answer = true;
    // Yes closes the form.
    QTest::keyClick(control<Kit::TKEdit>(*typed, "KEdit6"), Qt::Key_Escape);
    EXPECT_FALSE(typed->isVisible());
    // Asked twice, once for each Escape on the typed form.
    EXPECT_EQ(m_messages.asked,
              QStringList(2, QStringLiteral("Annullare? Il testo inserito andrà perso.")));
}

// One activation case: the button and preset given to initform, whether the company file exists,
// and what the list, its selection, the panel and the two fields should then show.
struct ReferenceCase {
    const char* name;
    int button;
    const char* preset;
    bool noCompanyFile;
    bool panelVisible;
    QStringList items;
    int selected;
    bool choiceEnabled;
    const char* riferimento; // KEditF
    const char* categoria;   // KEditA
};

// Gives GoogleTest the case name when it prints a failing parameter.
void PrintTo(const ReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

class ReferenceList : public RequestForm, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(ReferenceList, activationFillsTheChoiceAndShowsTheSelectedEntry) {
    const ReferenceCase& c = GetParam();
    // Without the company file the form has no entries to list.
    if (c.noCompanyFile)
        QFile::remove(m_folder.file(QStringLiteral("01234567890.ini")));
    auto form = open(c.button, QString::fromUtf8(c.preset));
    QStringList items;
    for (int i = 0; i < control<QComboBox>(*form, "ComboBox1")->count(); ++i)
        items << control<QComboBox>(*form, "ComboBox1")->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentIndex(), c.selected);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->isEnabled(), c.choiceEnabled);
    // The panel of entry details shows only when the button has entries.
    EXPECT_EQ(control<Kit::TXZRKPanel>(*form, "Panel1")->isVisible(), c.panelVisible);
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditF")->text(), QString::fromUtf8(c.riferimento));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditA")->text(), QString::fromUtf8(c.categoria));
}

// The catch-all item, listed after the entries when no reference is preset.
const QString kAltro = QStringLiteral("# # #   A L T R O   # # # ");
// Each item joins the values at one position of Riferimento, Matricola, Descrizione and c_name
// with " | ". The bars in Descrizione keep "Laser A4" as one value, so position 2 gives R2 | M2 |
// Getto d'inchiostro | PRN-2.
const QStringList kThree = {QStringLiteral("R1 | M1 | Laser A4 | PRN-1"),
                            QStringLiteral("R2 | M2 | Getto d'inchiostro | PRN-2"),
                            QStringLiteral("R3 | M3 | Plotter | PRN-3")};

// Without a preset, the list ends with ALTRO, the choice stays enabled and the category comes from
// initform. A preset drops ALTRO and disables the choice on the matching entry, or on the first
// entry when none matches. A duplicate R9 at positions 1 and 3 selects the later one, and missing
// columns leave blanks between the bars.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReferenceList,
    ::testing::Values(
        ReferenceCase{"noCompanyFile", 52, "", true, false, {kAltro}, 0, true, "", "STAMPANTI"},
        ReferenceCase{
            "noEntriesForTheButton", 51, "", false, false, {kAltro}, 0, true, "", "STAMPANTI"},
        ReferenceCase{"threeEntries", 52, "", false, true, kThree + QStringList{kAltro}, 0, true,
                      "R1", "STAMPANTI"},
        ReferenceCase{"presetMatchesEntry2", 52, "R3", false, true, kThree, 2, false, "R3",
                      "MULTIFUNZIONE"},
        ReferenceCase{"laterOfTwoMatchesWins",
                      53,
                      "R9",
                      false,
                      true,
                      {"R9 |  |  | A", "R8 |  |  | B", "R9 |  |  | C"},
                      2,
                      false,
                      "R9",
                      ""},
        ReferenceCase{"presetMatchesNone", 52, "XX", false, true, kThree, 0, false, "R1",
                      "STAMPANTI"},
        ReferenceCase{"presetWithoutEntries", 51, "R1", false, false, {}, -1, false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RequestForm, choosingAnEntryOrAltroRefreshesTheFields) {
    // Button 52 with no preset: three entries plus ALTRO.
    auto form = open(52, QString());
    // Item 1 fills the fields from the second value of each key, including Mac bb and progetto P2.
    control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(1);
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditF")->text(), QStringLiteral("R2"));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditB")->text(), QStringLiteral("M2"));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditC")->text(), QStringLiteral("Getto d'inchiostro"));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditE")->text(), QStringLiteral("bb"));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditD")->text(), QStringLiteral("P2"));
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditI")->text(), QStringLiteral("PRN-2"));
    // Index 3 is ALTRO: the entry fields are cleared and the category returns to the one initform
    // received.
    control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(3);
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEditA")->text(), QStringLiteral("STAMPANTI"));
    for (Kit::TKEdit* e :
         {control<Kit::TKEdit>(*form, "KEditB"), control<Kit::TKEdit>(*form, "KEditC"),
          control<Kit::TKEdit>(*form, "KEditE"), control<Kit::TKEdit>(*form, "KEditD"),
          control<Kit::TKEdit>(*form, "KEditF"), control<Kit::TKEdit>(*form, "KEditI")})
        EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
    // The reference fields are for reading only.
    EXPECT_TRUE(control<Kit::TKEdit>(*form, "KEditF")->isReadOnly());
    // Left out of the tab order as well.
    EXPECT_FALSE(control<Kit::TKEdit>(*form, "KEditF")->TabStop());
}

// One check made on send: how to break it, the error it raises and the field that must take the
// focus.
struct SendCheck {
    const char* name;
    std::function<void(TFSend_Mail&)> change;
    const char* message;
    std::function<QWidget*(TFSend_Mail&)> field;
};

void PrintTo(const SendCheck& c, std::ostream* os) {
    *os << c.name;
}

class SendChecks : public RequestForm, public ::testing::WithParamInterface<SendCheck> {};

// A failed check: its message, the focus on its field, nothing sent, everything left as typed.
TEST_P(SendChecks, failedCheckSendsNothingAndKeepsTheForm) {
    const SendCheck& c = GetParam();
    auto form = open(52, QString());
    fill(*form);
    // Item 2 is chosen first, to show that a failed check leaves the selection alone.
    control<QComboBox>(*form, "ComboBox1")->setCurrentIndex(2);
    // Each case also empties the field of the following check, so the message that appears shows
    // which check runs first.
    c.change(*form);
    const QString title = control<Kit::TKEdit>(*form, "KEdit6")->text();
    const QString address = control<Kit::TKEdit>(*form, "KEmail")->text();
    // Installed after the setup, so only the send's error is recorded.
    RecordedErrors errors;
    QTest::mouseClick(control<QPushButton>(*form, "Button2"), Qt::LeftButton);
    // Kit::errorBoxText wraps the raw check message the way the error box shows it.
    EXPECT_EQ(errors.shown, QStringList{Kit::errorBoxText(QString::fromUtf8(c.message))});
    EXPECT_EQ(form->focusWidget(), c.field(*form));
    EXPECT_TRUE(m_messages.shown.isEmpty()); // no delivery was attempted
    EXPECT_TRUE(form->isVisible());
    // The send button is still showing, ready for another try.
    EXPECT_TRUE(control<QPushButton>(*form, "Button2")->isVisible());
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEdit6")->text(), title);
    EXPECT_EQ(control<Kit::TKEdit>(*form, "KEmail")->text(), address);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentIndex(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    InOrder, SendChecks,
    ::testing::Values(
        SendCheck{"titleEmpty",
                  [](TFSend_Mail& f) {
                      // Title and description both empty: the title's message comes first.
                      control<Kit::TKEdit>(f, "KEdit6")->clear(),
                          control<QPlainTextEdit>(f, "Memo3")->clear();
                  },
                  "Campo Titolo Richiesta:Richiesta Obbligatorio",
                  [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit6"); }},
        SendCheck{"blankTitlePassesDescriptionEmpty",
                  [](TFSend_Mail& f) {
                      // A title of blanks passes its check, so the now empty description is the
                      // one reported.
                      control<Kit::TKEdit>(f, "KEdit6")->setText("  "),
                          control<QPlainTextEdit>(f, "Memo3")->clear();
                  },
                  "Campo Descrizione Richiesta: Obbligatorio",
                  [](TFSend_Mail& f) -> QWidget* { return control<QPlainTextEdit>(f, "Memo3"); }},
        SendCheck{"requesterEmpty",
                  [](TFSend_Mail& f) {
                      // Requester and phone both empty: the requester is reported first.
                      control<Kit::TKEdit>(f, "KEdit4")->clear(),
                          control<Kit::TKEdit>(f, "KEdit5")->clear();
                  },
                  "Richiesto da Obbligatorio",
                  [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit4"); }},
        SendCheck{"telephoneEmpty",
                  [](TFSend_Mail& f) {
                      // Phone and address both empty: the phone is reported first.
                      control<Kit::TKEdit>(f, "KEdit5")->clear(),
                          control<Kit::TKEdit>(f, "KEmail")->clear();
                  },
                  "Campo Recapito telefonico Obbligatorio",
                  [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEdit5"); }},
        SendCheck{"addressEmpty",
                  [](TFSend_Mail& f) { control<Kit::TKEdit>(f, "KEmail")->clear(); },
                  "Indirizzo Mail Mitttente Obbligatorio",
                  [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }},
        SendCheck{
            "addressWithSemicolon",
            [](TFSend_Mail& f) { control<Kit::TKEdit>(f, "KEmail")->setText("mario@rossi.it;"); },
            "è possibile Specificare solo un indirizzo mail ",
            [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }},
        SendCheck{
            "addressInvalid",
            [](TFSend_Mail& f) { control<Kit::TKEdit>(f, "KEmail")->setText("mario@.rossi.it"); },
            "Indirizzo Mail non Valido  ",
            [](TFSend_Mail& f) -> QWidget* { return control<Kit::TKEdit>(f, "KEmail"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// From the main window's dispatch: the request form opened modally for button 52.
class DispatchedRequest : public RequestForm {
protected:
    // Builds the main window with these servers and dispatches an E command for button 52, the
    // caption still URL-encoded, as the command file would. F_comando returns only once the modal
    // form has closed.
    void dispatch(const ServerConfig& servers, std::function<void(TFSend_Mail&)> onForm) {
        DesktopForms forms(m_folder.path(), servers, m_services);
        TForm1 window(m_folder.path(), servers, m_services, forms);
        bool seen = false;
        const OnNextModal driver([&](QWidget* modal) {
            auto* form = dynamic_cast<TFSend_Mail*>(modal);
            // Any other kind of modal window fails the test.
            ASSERT_NE(form, nullptr);
            seen = true;
            // Boxes raised from here on are matched to this form.
            m_messages.form = form;
            onForm(*form);
            // Closing whatever onForm left open lets F_comando return.
            if (form->isVisible())
                form->reject();
        });
        window.F_comando(QStringLiteral("E"), kRecipient,
                         QStringLiteral("Stampanti%20e%20copiatrici"), QStringLiteral("52"),
                         QStringLiteral("STAMPANTI"), QString());
        // False if no form came up while the driver was polling.
        EXPECT_TRUE(seen);
    }
    // Writes a file under files/ and returns its full path, in the form a file dialog would give
    // it.
    QString makeFile(const QString& name, const QByteArray& content) {
        m_folder.write(QStringLiteral("files/") + name, content);
        return m_folder.file(QStringLiteral("files/") + name);
    }
};

TEST_F(DispatchedRequest, requestArrivesAsComposedAndTheContactDataAreSavedAfterOk) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    // Two attachments, handed back in order by the scripted dialog for the two SBAllegato clicks.
    const QString pdf = makeFile(QStringLiteral("rapporto.pdf"), "%PDF-1.4 prova");
    const QString gone = makeFile(QStringLiteral("sparito.txt"), "x");
    m_files.answers = {pdf, gone};
    QString body;
    dispatch(peer.servers(), [&](TFSend_Mail& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("NUOVA RICHIERSTA DI INTERVENTO PER LA "
                                                     "CATEGORIA [Stampanti e copiatrici]"));
        fill(form);
        // ALTRO: no reference and category STAMPANTI, as the expected body shows.
        control<QComboBox>(form, "ComboBox1")->setCurrentIndex(3); // ALTRO
        // Emptied, so the body's contact-hours line ends after its label and the saved value is
        // empty.
        control<Kit::TKEdit>(form, "KEdit3")->clear();
        control<Kit::TKEdit>(form, "KEdit4")->setText(QStringLiteral("Luigi Verdi"));
        control<QToolButton>(form, "SBAllegato")->click();
        control<QToolButton>(form, "SBAllegato")->click();
        // Removed after attaching, so the mail carries only the file still present and the send
        // still succeeds.
        QFile::remove(gone); // vanishes after it was attached
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        // Closed with OK once delivered.
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Accepted);
        // Both buttons are back on the hidden form, although the report saw them hidden.
        EXPECT_TRUE(control<QPushButton>(form, "Button1")->isVisibleTo(&form) &&
                    control<QPushButton>(form, "Button2")->isVisibleTo(&form));
    });

    const QString expectedBody = QStringLiteral(
        "Descrizione Problema:\r\nLa stampante del 2° piano\r\nnon stampa più\r\n"
        "Indicazioni Preferenza orario contatto: \r\nRichiesto da: Luigi Verdi\r\n"
        "Recapito telefonico: 0461 123456\r\n\r\n[#appint#]\r\nPartitaIva=01234567890\r\n"
        "mittente=mario.rossi@cliente.example\r\nRiferimento=\r\nCategoria=STAMPANTI\r\n"
        "[#appint#]\r\n");
    EXPECT_EQ(m_messages.shown, QStringList{requestSuccessMessage(kSender, expectedBody)});
    // The buttons were hidden while the report was up.
    EXPECT_EQ(m_messages.buttonsShowing, QList<bool>{false});
    // No "Invio in corso" behind the report.
    EXPECT_EQ(m_messages.statusShowing, QList<bool>{false});
    // One connection: the first attempt got through.
    EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), 1);
    ASSERT_EQ(peer.count(QStringLiteral("MESSAGE")), 1);

    const ReadMail mail = peer.read(1);
    ASSERT_TRUE(mail.found);
    EXPECT_EQ(mail.defects, QStringList());
    // The subject is built from the title, with its trailing blank kept.
    EXPECT_EQ(mail.subject,
              QStringLiteral("Zelvanni S.r.l. Help-Desk, richiesta: Stampante è ferma "));
    EXPECT_EQ(mail.from, (MailAddresses{{QStringLiteral("App Richiesta Assistenza"),
                                         QStringLiteral("helpdesk@zelvanni.example")}}));
    EXPECT_EQ(mail.to, (MailAddresses{{QString(), kRecipient}}));
    EXPECT_EQ(mail.replyTo, (MailAddresses{{QString(), kSender}}));
    EXPECT_EQ(mail.body, expectedBody);
    // The one attachment still there.
    EXPECT_EQ(mail.attachmentNames(), QStringList{QStringLiteral("rapporto.pdf")});
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].content, "%PDF-1.4 prova");

    // The main window keeps what the user left in the contact fields.
    EXPECT_EQ(m_folder.dati("IndicazioniOrari"), QString());
    // Saved from the form after OK, including the requester typed over the loaded one.
    EXPECT_EQ(m_folder.dati("RichiestoDa"), QStringLiteral("Luigi Verdi"));
    EXPECT_EQ(m_folder.dati("Telefono"), QStringLiteral("0461 123456"));
    EXPECT_EQ(m_folder.dati("Email"), kSender);
}

// A long line arrives split where the box wrapped it, with nothing lost.
TEST_F(DispatchedRequest, longLineArrivesSplitWhereTheBoxWrapsIt) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    dispatch(peer.servers(), [&](TFSend_Mail& form) {
        fill(form);
        // A single line longer than the description box is wide.
        control<QPlainTextEdit>(form, "Memo3")->setPlainText(TestSupport::longLine());
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
    });
    const ReadMail mail = peer.read(1);
    ASSERT_TRUE(mail.found);
    // The description lines between its label and the next label.
    const QStringList lines = TestSupport::linesBetween(
        mail.body, QStringLiteral("Descrizione Problema:"), QStringLiteral("Indicazioni"));
    // Split into more than one line, and joined back below with no character lost.
    EXPECT_GT(lines.size(), 1) << mail.body.toStdString();
    EXPECT_EQ(lines.join(QString()), TestSupport::longLine());
}

// Against a mail server that never answers, the form says which attempt runs while the window
// keeps painting, and gives its buttons back at the end.
TEST_F(DispatchedRequest, whileSendingTheFormShowsWhichAttemptRuns) {
    // A loopback listener that never answers, so every attempt ends on the timeout.
    const TestSupport::LoopbackSocket silent(true);
    ServerConfig servers = unreachable();
    servers.smtpPort = silent.port();
    // A 300 ms connect timeout keeps the four attempts short.
    servers.smtpConnectTimeoutMs = 300;
    QStringList seen;
    dispatch(servers, [&](TFSend_Mail& form) {
        fill(form);
        auto* status = control<QLabel>(form, "LStatoInvio");
        EXPECT_FALSE(status->isVisible());
        QTimer watch;
        // Samples the status line every 10 ms; the samples run only if the event loop keeps going
        // during the send.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Records a text only when it changes, so each attempt appears once.
            if (status->isVisible() && (seen.isEmpty() || seen.last() != status->text()))
                seen << status->text();
        });
        watch.start(10);
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        // The status line is hidden and the send button is back after the last attempt.
        EXPECT_FALSE(status->isVisible());
        EXPECT_TRUE(control<QPushButton>(form, "Button2")->isVisible());
    });
    // Four attempts, each numbered out of four.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Invio in corso... tentativo 1 di 4"),
                                 QStringLiteral("Invio in corso... tentativo 2 di 4"),
                                 QStringLiteral("Invio in corso... tentativo 3 di 4"),
                                 QStringLiteral("Invio in corso... tentativo 4 di 4")}));
    // The failure report, followed by the outbox's sentence that the request is kept.
    ASSERT_EQ(m_messages.shown.size(), 1);
    // startsWith, because the outbox sentence follows the report.
    EXPECT_TRUE(m_messages.shown.front().startsWith(deliveryFailureMessage(kSender)));
}

// After a send that failed, the request waits in the outbox: the form is no longer the only copy
// of what was typed, so Escape asks only about what was typed after the send.
TEST_F(DispatchedRequest, afterASendKeptInTheOutboxEscapeAsksOnlyAboutLaterTyping) {
    SmtpPeer peer;
    ASSERT_GT(peer.port(), 0);
    const ServerConfig servers = peer.servers();
    // Stopped after its address was taken, so every attempt finds nobody listening.
    peer.stop();
    dispatch(servers, [&](TFSend_Mail& form) {
        fill(form);
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        // The failed request is now queued.
        ASSERT_EQ(Outbox(m_folder.path()).entries().size(), 1);
        auto* title = control<Kit::TKEdit>(form, "KEdit6");
        QTest::keyClick(title, Qt::Key_End); // the failed send left the title selected
        QTest::keyClicks(title, QStringLiteral("!"));
        m_messages.answer = false;
        // No: the "!" typed after the send makes Escape ask.
        QTest::keyClick(title, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(m_messages.asked.size(), 1);
        // Removing the "!" brings the title back to what was queued, so the next Escape closes
        // without asking.
        QTest::keyClick(title, Qt::Key_Backspace);
        QTest::keyClick(title, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    });
    // One question in all.
    EXPECT_EQ(m_messages.asked.size(), 1);
}

// Ways delivery fails: the login is refused, no STARTTLS is offered, or no server listens at all.
enum class Fault { LoginRefused, NoStartTls, NobodyListening };

class FailedDelivery : public DispatchedRequest, public ::testing::WithParamInterface<Fault> {};

// Four attempts, one failure message, the buttons back, the form open as the user left it, and
// after cancelling the company-data file as it was.
TEST_P(FailedDelivery, fourAttemptsOneMessageAndTheFormStaysAsTyped) {
    const Fault fault = GetParam();
    // For NoStartTls the peer offers no STARTTLS; for LoginRefused it expects the password "altra"
    // instead of kPassword.
    SmtpPeer peer(fault == Fault::NoStartTls ? QStringList{QStringLiteral("--no-starttls")}
                                             : QStringList{},
                  fault == Fault::LoginRefused ? QStringLiteral("altra") : kPassword);
    ASSERT_GT(peer.port(), 0);
    const ServerConfig servers = peer.servers();
    // Stopped after its address was taken, so connections are refused.
    if (fault == Fault::NobodyListening)
        peer.stop();

    dispatch(servers, [&](TFSend_Mail& form) {
        fill(form);
        // Reference R2 is chosen and a new phone typed, to check that both survive the failure.
        control<QComboBox>(form, "ComboBox1")->setCurrentIndex(1);
        control<Kit::TKEdit>(form, "KEdit5")->setText(QStringLiteral("333 000000"));
        // The send fails four times and leaves the form open.
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        EXPECT_NE(form.result(), QDialog::Accepted);
        EXPECT_TRUE(control<QPushButton>(form, "Button1")->isVisible() &&
                    control<QPushButton>(form, "Button2")->isVisible());
        EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->currentIndex(), 1);
        EXPECT_EQ(control<Kit::TKEdit>(form, "KEditF")->text(), QStringLiteral("R2"));
        EXPECT_EQ(control<Kit::TKEdit>(form, "KEdit6")->text(),
                  QStringLiteral("Stampante è ferma "));
        EXPECT_EQ(control<Kit::TKEdit>(form, "KEdit5")->text(), QStringLiteral("333 000000"));
        // Sent again from the same form: its queued copy is replaced, not doubled.
        QTest::mouseClick(control<QPushButton>(form, "Button2"), Qt::LeftButton);
        // Button1 cancels after the second failed send.
        QTest::mouseClick(control<QPushButton>(form, "Button1"), Qt::LeftButton);
    });
    // Each send reports the failure with the outbox sentence appended, so two sends give two
    // messages.
    const QString failure = deliveryFailureMessage(kSender) + outboxKeptSentence();
    EXPECT_EQ(m_messages.shown, (QStringList{failure, failure}));
    EXPECT_EQ(m_messages.buttonsShowing, (QList<bool>{false, false}));
    EXPECT_EQ(m_messages.statusShowing, (QList<bool>{false, false}));
    // Two sends of four attempts make eight connections, or none when nobody listens.
    EXPECT_EQ(peer.count(QStringLiteral("CONNECT")), fault == Fault::NobodyListening ? 0 : 8);
    EXPECT_EQ(peer.count(QStringLiteral("MESSAGE")), 0);
    // One entry despite two sends, and its attempt count is that of the last send: 4, not 8.
    const QList<OutboxEntry> queued = Outbox(m_folder.path()).entries();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].problem, QString());
    EXPECT_EQ(queued[0].attempts, 4);
    EXPECT_FALSE(queued[0].lastError.isEmpty());
    EXPECT_EQ(queued[0].to, QStringList{kRecipient});
    // Cancelled, so the new phone number never reached the file.
    EXPECT_EQ(m_folder.read(QStringLiteral("AssDefault.ini")), kAssDefault);
}

// Indexed by the enum's value, so the names must stay in the order Fault declares.
std::string faultName(const ::testing::TestParamInfo<Fault>& info) {
    static const char* const names[] = {"loginRefused", "noStartTls", "nobodyListening"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedDelivery,
                         ::testing::Values(Fault::LoginRefused, Fault::NoStartTls,
                                           Fault::NobodyListening),
                         faultName);

} // namespace
