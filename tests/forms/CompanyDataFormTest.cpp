// The company-data form: its six checks in order, the key filter of its address field, and the
// flow behind the main window's "Config." button from loading to the end of the program.
#include "DesktopForms.h"
#include "FindControl.h"
#include "FormsTestSupport.h"
#include "TFDati_Azienda.h"
#include "TForm1.h"
#include "TKCustomEdit.h"
#include "X11Keys.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>

using namespace HelpZelvanni;
using FormsTest::OnNextModal;
using FormsTest::ProgramFolder;
using FormsTest::RecordedErrors;

namespace {

// Passes all six checks. Each failing case starts from it and changes only what the case needs.
CompanyData valid() {
    return CompanyData{QStringLiteral("01234567890"),
                       QStringLiteral("Rossi & Figli S.p.A."),
                       QStringLiteral("mattina"),
                       QStringLiteral("Mario Rossi"),
                       QStringLiteral("0461 123456"),
                       QStringLiteral("mario@rossi.example"),
                       false};
}

struct FailedCheck {
    const char* name;
    std::function<void(CompanyData&)> change;
    const char* message;
    const char* field; // the object name of the edit that takes the focus
};

// Lets the test framework print a case by its name instead of dumping the struct's bytes.
void PrintTo(const FailedCheck& c, std::ostream* os) {
    *os << c.name;
}

class CompanyCheck : public ::testing::TestWithParam<FailedCheck> {};

// Each failure: its message in the error box, the focus on its field, the form open as typed.
TEST_P(CompanyCheck, failedCheckKeepsTheFormOpenWithItsContent) {
    // Each case empties its own field and also a field checked after it. The expected message then
    // proves that the earlier check runs first: the ragioneSociale case also clears Email, yet
    // Ragione Sociale is the one reported.
    const FailedCheck& c = GetParam();
    CompanyData typed = valid();
    c.change(typed);
    TFDati_Azienda form;
    form.load(typed);
    form.show();
    RecordedErrors errors;
    // Button5 is Save.
    QTest::mouseClick(control<QPushButton>(form, "Button5"), Qt::LeftButton);
    EXPECT_EQ(errors.shown, QStringList{Kit::errorBoxText(QString::fromUtf8(c.message))});
    EXPECT_EQ(form.focusWidget(), control<Kit::TKEdit>(form, QLatin1String(c.field)));
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    // The refused form keeps what was typed, as read back through data().
    const CompanyData left = form.data();
    EXPECT_EQ(left.IdAzienda, typed.IdAzienda);
    EXPECT_EQ(left.RagioneSociale, typed.RagioneSociale);
    EXPECT_EQ(left.Email, typed.Email);
}

// The last argument names each instantiation after the case's `name`, which must be a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    InOrder, CompanyCheck,
    ::testing::Values(
        FailedCheck{"allEmpty", [](CompanyData& d) { d = CompanyData{}; },
                    "Campo Partita Iva Obbligatorio", "KIdAzienda"},
        FailedCheck{"ragioneSociale",
                    [](CompanyData& d) { d.RagioneSociale.clear(), d.Email.clear(); },
                    "Campo Ragione Sociale Obbligatorio", "KRagioneSociale"},
        FailedCheck{"richiestoDa",
                    [](CompanyData& d) { d.RichiestoDa.clear(), d.Telefono.clear(); },
                    "Campo Richiesto Da Obbligatorio", "KRichiestoDa"},
        FailedCheck{"telefono", [](CompanyData& d) { d.Telefono.clear(), d.Email.clear(); },
                    "Campo Telefono Obbligatorio", "KTelefono"},
        FailedCheck{"emailEmpty", [](CompanyData& d) { d.Email.clear(); },
                    "Indirizzo Mail Mittente Obbligatorio", "KEmail"},
        FailedCheck{"emailWithoutDotAfterAt",
                    [](CompanyData& d) { d.Email = QStringLiteral("mario@rossi"); },
                    "Indirizzo Mail non Valido  ", "KEmail"},
        FailedCheck{"emailEndingInDot",
                    [](CompanyData& d) { d.Email = QStringLiteral("mario@rossi.it."); },
                    "Indirizzo Mail non Valido  ", "KEmail"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three blanks pass the required-field check, so blanks count as content. IndicazioniOrari has no
// check at all.
TEST(CompanyDataForm, blanksCountAsContentAndContactHoursMayStayEmpty) {
    CompanyData typed = valid();
    typed.IdAzienda = QStringLiteral("   ");
    typed.IndicazioniOrari.clear();
    typed.SMTP = true;
    TFDati_Azienda form;
    form.load(typed);
    form.show();
    RecordedErrors errors;
    QTest::mouseClick(control<QPushButton>(form, "Button5"), Qt::LeftButton);
    EXPECT_TRUE(errors.shown.isEmpty());
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.data().IdAzienda, QStringLiteral("   "));
    EXPECT_TRUE(form.data().SMTP); // the hidden flag is carried through
}

// The window title keeps its trailing blank. withoutMnemonic strips the accelerator marker from a
// button caption before the compare. Button4 closes the form as Rejected.
TEST(CompanyDataForm, looksAsDesignedWithTheFlagHiddenAndCancelClosing) {
    TFDati_Azienda form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Dati Azienda "));
    EXPECT_EQ(form.size(), QSize(789, 346));
    EXPECT_FALSE(control<QCheckBox>(form, "CBSMTP")->isVisible());
    EXPECT_EQ(control<QCheckBox>(form, "CBSMTP")->text(),
              QStringLiteral("INVIO TRAMITE SMTP E NON OUTLOOK "));
    EXPECT_EQ(withoutMnemonic(control<QPushButton>(form, "Button4")->text()),
              QStringLiteral("ANNULLA"));
    EXPECT_EQ(withoutMnemonic(control<QPushButton>(form, "Button5")->text()),
              QStringLiteral("Salva"));
    QTest::mouseClick(control<QPushButton>(form, "Button4"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(CompanyDataForm, addressFieldFiltersTypedKeys) {
    TFDati_Azienda form;
    form.show();
    control<Kit::TKEdit>(form, "KEmail")->setFocus();
    // Traced character by character: the '@' typed into an empty field is dropped, "M" is dropped,
    // "ario." is kept, "R" is dropped, the first '@' is kept, the second '@' is dropped and "ssi"
    // is kept. The blank, the "è" and the last '@' are dropped, and "x" is kept, leaving
    // "ario.@ssix".
    QTest::keyClicks(control<Kit::TKEdit>(form, "KEmail"), QStringLiteral("@Mario.R@@ssi "));
    // The accented letter is sent as a key press that carries only text and no key code.
    QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("è"));
    QApplication::sendEvent(control<Kit::TKEdit>(form, "KEmail"), &accented);
    QTest::keyClicks(control<Kit::TKEdit>(form, "KEmail"), QStringLiteral("@x"));
    // "@" into an empty field, capitals, blanks, accents and a second "@" are dropped.
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEmail")->text(), QStringLiteral("ario.@ssix"));
    // Delete as X11 sends it ("\x7f") still deletes.
    QTest::keyClick(control<Kit::TKEdit>(form, "KEmail"), Qt::Key_Home);
    TestSupport::pressDeleteAsX11(control<Kit::TKEdit>(form, "KEmail"));
    EXPECT_EQ(control<Kit::TKEdit>(form, "KEmail")->text(), QStringLiteral("rio.@ssix"));
}

// The main window's "Config." flow with the real form, on a program folder of its own.
class ConfigFlow : public ::testing::Test {
protected:
    // Counts each request to end the program instead of letting it end the test process.
    ConfigFlow() {
        m_window.setEndRequest([this] { ++m_ends; });
    }
    // Clicks "Config." and lets `onForm` act on the company-data form once it is up.
    void clickConfig(std::function<void(TFDati_Azienda&)> onForm) {
        bool seen = false;
        const OnNextModal driver([&](QWidget* modal) {
            auto* form = dynamic_cast<TFDati_Azienda*>(modal);
            ASSERT_NE(form, nullptr);
            seen = true;
            onForm(*form);
            if (form->isVisible())
                form->reject();
        });
        control<QToolButton>(m_window, "SB_T4")->click();
        EXPECT_TRUE(seen);
    }

    // Declared before m_forms and m_window, which take the folder path and the services at
    // construction.
    ProgramFolder m_folder;
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    Services m_services{&m_messages, &m_shell, &m_files};
    DesktopForms m_forms{m_folder.path(), ServerConfig{}, m_services};
    TForm1 m_window{m_folder.path(), ServerConfig{}, m_services, m_forms};
    int m_ends = 0;
};

TEST_F(ConfigFlow, newInstallationSavesTheSixFieldsInOrderThenSmtpZeroAndEnds) {
    clickConfig([](TFDati_Azienda& form) {
        const CompanyData shown = form.data();
        EXPECT_TRUE(shown.IdAzienda.isEmpty() && shown.Email.isEmpty());
        EXPECT_FALSE(control<QCheckBox>(form, "CBSMTP")->isChecked());
        form.load(valid());
        QTest::mouseClick(control<QPushButton>(form, "Button5"), Qt::LeftButton);
    });
    // The form writes one CRLF-ended line per field, in the form's order, then SMTP=0 because the
    // hidden box stayed unchecked.
    EXPECT_EQ(QString::fromLatin1(m_folder.read(QStringLiteral("AssDefault.ini"))),
              QStringLiteral("[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Rossi & Figli "
                             "S.p.A.\r\nIndicazioniOrari=mattina\r\nRichiestoDa=Mario "
                             "Rossi\r\nTelefono=0461 123456\r\nEmail=mario@rossi.example\r\n"
                             "SMTP=0\r\n"));
    EXPECT_EQ(m_messages.shown,
              QStringList{"Confermato il programma esce per rendere  operativi i nuovi dati"});
    // A confirmed save shows the notice and then requests the end once.
    EXPECT_EQ(m_ends, 1);
}

// A stored "1" checks the box and is saved as "1". Any other stored value, "si" or empty, leaves
// it unchecked and is saved as "0". Each of the three saves requests one end, hence 3.
TEST_F(ConfigFlow, savingKeepsOneAsOneAndTurnsAnyOtherFlagIntoZero) {
    for (const auto& [stored, saved] :
         {std::pair{"1", "1"}, std::pair{"si", "0"}, std::pair{"", "0"}}) {
        m_folder.write(QStringLiteral("AssDefault.ini"),
                       QByteArray("[Dati]\r\nIdAzienda=1\r\nRagioneSociale=R\r\nIndicazioniOrari="
                                  "\r\nRichiestoDa=M\r\nTelefono=2\r\nEmail=m@r.it\r\nSMTP=") +
                           stored + "\r\n");
        clickConfig([&](TFDati_Azienda& form) {
            EXPECT_EQ(control<QCheckBox>(form, "CBSMTP")->isChecked(), QByteArray(stored) == "1")
                << stored;
            EXPECT_EQ(control<Kit::TKEdit>(form, "KEmail")->text(), QStringLiteral("m@r.it"));
            QTest::mouseClick(control<QPushButton>(form, "Button5"), Qt::LeftButton);
        });
        EXPECT_EQ(m_folder.dati("SMTP"), QLatin1String(saved)) << stored;
    }
    EXPECT_EQ(m_ends, 3);
}

// A refused save followed by Cancel shows the error once, leaves the file byte for byte as it was,
// shows no notice and does not request an end.
TEST_F(ConfigFlow, cancelWritesNothingShowsNothingAndTheProgramGoesOn) {
    const QByteArray before = "[Dati]\r\nIdAzienda=01234567890\r\nSMTP=1\r\n";
    m_folder.write(QStringLiteral("AssDefault.ini"), before);
    RecordedErrors errors;
    clickConfig([](TFDati_Azienda& form) {
        control<Kit::TKEdit>(form, "KIdAzienda")->clear();
        QTest::mouseClick(control<QPushButton>(form, "Button5"),
                          Qt::LeftButton); // refused: the form stays open
        EXPECT_TRUE(form.isVisible());
        QTest::mouseClick(control<QPushButton>(form, "Button4"), Qt::LeftButton);
    });
    EXPECT_EQ(errors.shown, QStringList{"Campo Partita Iva Obbligatorio."});
    EXPECT_EQ(m_folder.read(QStringLiteral("AssDefault.ini")), before);
    EXPECT_TRUE(m_messages.shown.isEmpty());
    EXPECT_EQ(m_ends, 0);
}

} // namespace
