// The real main window on a program folder made for each test: its controls and layouts, the
// activation pass, and what every button does, with the shell, the message boxes and the other
// windows recording instead of opening.
#include "Application.h"
#include "CategoryGrid.h"
#include "ClickLabel.h"
#include "FindControl.h"
#include "IniFile.h"
#include "KitError.h"
#include "QtPrinters.h"
#include "TForm1.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace HelpZelvanni;

namespace {

// Company data with the four fields the completeness check needs, plus optional ones and SMTP=1,
// in CRLF lines as the program writes them back. Its IdAzienda also names the per-company
// reference file, 01234567890.ini, that later tests write.
const QByteArray kCompleteCompany = "[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Officine "
                                    "Demo S.r.l.\r\nIndicazioniOrari=9-13\r\nRichiestoDa=Mario "
                                    "Rossi\r\nTelefono=02 123\r\nEmail=m.rossi@demo.example\r\n"
                                    "SMTP=1\r\n";

// Each test gets a fresh temporary program folder with an Immagini subfolder and recording
// message, shell, file-dialog and form services. The application's error box is routed into
// m_errors, so tests assert on error text instead of a dialog appearing.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkdir("Immagini");
        // The sink captures this; TearDown clears it so that a later test never writes into a
        // destroyed fixture.
        Kit::Application::instance()->setErrorSink([this](const QString& t) { m_errors << t; });
    }
    void TearDown() override {
        // The form is destroyed before the sink is cleared, so anything it reports while closing
        // still reaches m_errors.
        m_form.reset();
        Kit::Application::instance()->setErrorSink({});
    }

    // Absolute path inside the test folder; name may include a subfolder such as "Immagini/x.png".
    QString file(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    void put(const QString& name, const QByteArray& bytes) const {
        QFile f(file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Returns "<missing>" instead of an empty array, so a deleted file and an emptied file compare
    // differently.
    QByteArray bytesOf(const QString& name) const {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // A 30x30 image of one colour; centreOf later samples its middle pixel to tell which picture a
    // button shows.
    void putPicture(const QString& name, const QColor& colour) const {
        QImage image(30, 30, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(file(name))); // in the format its extension names
    }

    // Builds the window without showing it, so tests can install hooks (update pass, openers)
    // before the first activation. The end-request hook only counts instead of quitting the
    // program.
    TForm1& create() {
        m_form = std::make_unique<TForm1>(m_dir.path(), m_config,
                                          Services{&m_messages, &m_shell, &m_files}, m_forms);
        m_form->setEndRequest([this] { ++m_endRequests; });
        return *m_form;
    }
    // Shows the window; its first activation runs the activation pass.
    TForm1& activate() {
        // Reuses a form already made by create, so hooks set on it stay in place.
        TForm1& form = m_form ? *m_form : create();
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        return form;
    }
    // Looks a widget up by object name. A missing name records a failure but still returns null,
    // so callers ASSERT before dereferencing.
    template <class T> T* child(const QString& name) const {
        T* found = m_form->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Renders the icon at 20x20 and samples pixel (10,10). With no icon it returns an invalid
    // QColor, which compares unequal to every real colour.
    static QColor centreOf(const QToolButton* picture) {
        const QImage image = picture->icon().pixmap(QSize(20, 20)).toImage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Members are destroyed in reverse order, so m_form goes first and the folder it uses is
    // removed after it.
    QTemporaryDir m_dir;
    ServerConfig m_config;
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
    RecordingForms m_forms;
    QStringList m_errors;
    int m_endRequests = 0;
    std::unique_ptr<TForm1> m_form;
};

// Construction alone consumes the pending Help_Zelvanni.ex, which is gone from disk afterwards.
// The window starts in the compact 929x250 layout with the update check pending and no reference
// chosen (RecArr -1).
TEST_F(MainWindow, isCreatedCompactWithEveryControlAndItsFixedSettings) {
    put("Help_Zelvanni.ex", "new executable");
    TForm1& form = create();
    EXPECT_EQ(form.windowTitle(),
              "A S S I S T E N Z A     Z E L V A N N I   [ REL 5.0 del 10/11/2021 ]");
    EXPECT_FALSE(QFile::exists(file("Help_Zelvanni.ex")));
    EXPECT_EQ(form.height(), 250);
    EXPECT_EQ(form.width(), 929);
    EXPECT_FALSE(form.fullLayout());
    EXPECT_TRUE(form.esegueVerAgg());
    EXPECT_EQ(form.RecArr(), -1);

    // Top-bar buttons: object name, caption compared without its mnemonic, and whether the button
    // starts hidden; SB_T8 and SBRicerca carry no text.
    const struct {
        const char* name;
        const char* caption;
        bool hidden;
    } buttons[] = {
        {"SB_T1", "I S L", false},
        {"SB_T2", "GDPR", false},
        {"SB_T3", "Feed - News", false},
        {"SB_T4", "Config.", false},
        {"SB_T5", "Exit", false},
        {"SB_T6", "PORTALE", true},
        {"SB_T7", "Preventivo", true},
        {"SB_Update", "UPDATE", true},
        {"SB_T8", "", false},
        {"SBRicerca", "", false},
    };
    for (const auto& b : buttons) {
        auto* button = child<QToolButton>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(withoutMnemonic(button->text()), QLatin1String(b.caption)) << b.name;
        EXPECT_EQ(button->isHidden(), b.hidden) << b.name;
    }
    // Sizes are exact pixels; SB_T4 is one pixel taller than SB_T1.
    EXPECT_EQ(child<QToolButton>("SB_T8")->size(), QSize(167, 57));
    EXPECT_EQ(child<QToolButton>("SB_T1")->size(), QSize(80, 57));
    EXPECT_EQ(child<QToolButton>("SB_T4")->size(), QSize(80, 58));
    EXPECT_TRUE(child<QListWidget>("LB_NewRel")->isHidden());
    EXPECT_TRUE(child<QListWidget>("LB_AttRel")->isHidden());
    EXPECT_EQ(child<QProgressBar>("ProgressBar1")->size(), QSize(844, 42));
    EXPECT_TRUE(child<QComboBox>("ComboBox1")->isEditable());
    EXPECT_EQ(child<QComboBox>("ComboBox1")->width(), 126);
    EXPECT_EQ(child<QLabel>("Label4")->text(), "apertura richiesta per ");
    EXPECT_EQ(child<QLabel>("Label5")->text(), "riferimento:");
    ASSERT_NE(child<ClickLabel>("Image1"), nullptr);
    EXPECT_EQ(child<ClickLabel>("Image1")->size(), QSize(60, 57));
    // The full-layout panels stay hidden until the activation pass switches layouts.
    for (const char* panel : {"PanelT2", "PanelT3", "PanelSW", "Panel6", "PanelHW"})
        EXPECT_TRUE(child<QFrame>(panel)->isHidden()) << panel;
    EXPECT_EQ(child<QFrame>("PanelSW")->width(), 461);
    EXPECT_EQ(child<QFrame>("Panel6")->width(), 7);

    // Built-in caption and tooltip of the first eight hardware rows; rows 9 and 10 exist but are
    // blank.
    const char* hardware[8][2] = {
        {"PC-NOTEBOOK", "Pc, Notebook, Portatili, Tablet, Postazione lavoro"},
        {"STAMPANTI", "Copiatrici, Stampanti, multifunzioni, plotter, fax, etichettatrice"},
        {"BACKUP-COPIA", "Copie locali, Copie interne, Nas, Cloud Backup"},
        {"SICUREZZA", "Firewall, Antivirus, Vpn, Prevenzione perdita dati DLP , Smart Working"},
        {"RETE DATI", "Wi-fi, Switch, Router, Fonia, Centralini telefonici"},
        {"SERVER", "Server locale , Server cloud"},
        {"TERMINALI PAL.", "Terminali, lettori Barcode"},
        {"REG CASSE RT.", "Registratori di cassa telematici"}};
    // Ten rows each have a hardware caption, a hardware picture, a software caption and a software
    // picture. Each picture button shares its caption button's tooltip, and every software caption
    // starts empty.
    for (int n = 1; n <= 10; ++n) {
        auto* h = child<QToolButton>(QStringLiteral("SB_H%1").arg(n));
        auto* hi = child<QToolButton>(QStringLiteral("SB_HI%1").arg(n));
        auto* s = child<QToolButton>(QStringLiteral("SB_S%1").arg(n));
        ASSERT_TRUE(h && hi && s && child<QToolButton>(QStringLiteral("SB_SI%1").arg(n)));
        EXPECT_EQ(h->size(), QSize(380, 56));
        EXPECT_EQ(h->text(), n <= 8 ? QString::fromUtf8(hardware[n - 1][0]) : QString());
        EXPECT_EQ(h->toolTip(), n <= 8 ? QString::fromUtf8(hardware[n - 1][1]) : QString());
        EXPECT_EQ(hi->toolTip(), h->toolTip());
        EXPECT_EQ(s->text(), QString());
    }

    // The fixed settings are constructor values, except for the host, which comes from
    // ServerConfig, and the current folder, which equals the program folder passed in.
    const FixedSettings& s = form.settings();
    EXPECT_EQ(s.m_Host, m_config.ftpHost);
    EXPECT_EQ(s.m_Username, "zelvanniqn7update");
    EXPECT_EQ(s.m_Password, "brin6k4QZ8");
    EXPECT_EQ(s.m_ConnectTimeout, 1000);
    EXPECT_TRUE(s.m_Passive);
    EXPECT_EQ(s.m_DirFpt, "/HelpZelvanni/");
    EXPECT_EQ(s.m_FileFptRel, "relsrv.txt");
    EXPECT_EQ(s.m_FileRelAtt, "relatt.txt");
    EXPECT_EQ(s.m_Help_Zelvanni_FTP, "Help_Zelvanni.ex");
    EXPECT_EQ(s.m_Help_Comandi, "NewcmdIsl.ini");
    EXPECT_EQ(s.m_AssDefault, "AssDefault.ini");
    EXPECT_EQ(s.m_FileIsl, "ISL Light Client.exe");
    EXPECT_EQ(s.m_FileDLL1, "ssleay32.dll");
    EXPECT_EQ(s.m_FileDLL2, "libeay32.dll");
    EXPECT_EQ(s.m_FileUpdate, "UpdateZelvanni.exe");
    EXPECT_EQ(s.m_GetCurrentDir, m_dir.path());
}

// The top bar's buttons are flat on the grey bar: a light wash under the mouse, a dark one while
// pressed, the caption in white.
TEST_F(MainWindow, topBarButtonsAreFlatAndLightUpUnderTheMouse) {
    // Shown but never activated, so no activation pass changes the layout before pixels are read.
    TForm1& form = create();
    form.show();
    auto* config = child<QToolButton>("SB_T4");
    ASSERT_NE(config, nullptr);
    // Grabs the button's rectangle from the parent so the bar behind a flat button is included. It
    // samples x=3 at mid-height, clear of the caption.
    const auto corner = [&] {
        const QImage image = config->parentWidget()->grab(config->geometry()).toImage();
        return image.pixelColor(3, image.height() / 2);
    };
    const QColor bar = corner();
    // At rest the pixel equals the bar's grey, which shows that the button paints no frame of its
    // own.
    EXPECT_EQ(bar, QColor(0x80, 0x80, 0x80));
    // WA_UnderMouse gives the hover look without a real pointer. Lightness must rise by more than
    // 20 on hover and fall by more than 10 while the button is down.
    config->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_GT(corner().lightness(), bar.lightness() + 20);
    config->setAttribute(Qt::WA_UnderMouse, false);
    config->setDown(true);
    EXPECT_LT(corner().lightness(), bar.lightness() - 10);
    config->setDown(false);

    // The caption lies in an 18-pixel strip from y=40; a single pure white pixel there is enough.
    const QImage caption = config->grab(QRect(0, 40, config->width(), 18)).toImage();
    bool white = false;
    for (int x = 0; x < caption.width() && !white; ++x)
        for (int y = 0; y < caption.height() && !white; ++y)
            white = caption.pixelColor(x, y) == Qt::white;
    EXPECT_TRUE(white);
}

// The start-up's warm-up thread decodes the artwork before the application object exists in the
// program; the windows then get the same pictures as from the files.
TEST_F(MainWindow, artworkDecodedOnAnotherThreadIsThePictureOfItsFile) {
    // Runs the preload on a plain std::thread and joins it, so decoding has finished before any
    // lookup. Each image must equal a fresh decode of the same resource, and an unknown name gives
    // a null image.
    std::thread warmUp(CategoryGrid::preloadArtwork);
    warmUp.join();
    for (const char* name : {"logo", "icon", "exit", "pc"}) {
        const QImage decoded = CategoryGrid::artworkImage(QLatin1String(name));
        ASSERT_FALSE(decoded.isNull()) << name;
        EXPECT_EQ(decoded, QImage(QStringLiteral(":/artwork/%1.png").arg(QLatin1String(name))))
            << name;
    }
    EXPECT_TRUE(CategoryGrid::artworkImage(QStringLiteral("no-such-picture")).isNull());
}

TEST_F(MainWindow, firstActivationRunsTheUpdateCompactThenShowsTheFullLayoutOnce) {
    put("AssDefault.ini", kCompleteCompany);
    TForm1& form = create();
    int passes = 0;
    // Replaces the real update pass. The hook checks that it runs while still compact, then shows
    // the progress bar so the test can see the pass's end hide it again.
    form.setUpdatePass([&](TForm1& f) {
        ++passes;
        EXPECT_FALSE(f.fullLayout());
        EXPECT_EQ(f.height(), 250);
        control<QProgressBar>(f, "ProgressBar1")->show();
    });
    activate();
    EXPECT_EQ(passes, 1);
    // After the pass the window is in the full layout, the update flag is cleared, the bar is
    // hidden, the height is 688 and all five panels are visible.
    EXPECT_TRUE(form.fullLayout());
    EXPECT_FALSE(form.esegueVerAgg());
    EXPECT_TRUE(control<QProgressBar>(form, "ProgressBar1")->isHidden());
    EXPECT_EQ(form.height(), 688); // sized to its content: top bar, headings, ten rows
    for (QWidget* panel : {control<QFrame>(form, "PanelT2"), control<QFrame>(form, "PanelT3"),
                           control<QFrame>(form, "PanelSW"), control<QFrame>(form, "Panel6"),
                           control<QFrame>(form, "PanelHW")})
        EXPECT_FALSE(panel->isHidden()) << panel->objectName().toStdString();

    // Coming back from another window does not run the pass again.
    QWidget other;
    // Activating another window and then the form fires activation again; passes staying at 1
    // shows that the pass runs only on the first activation.
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
}

// The count of waiting requests shows only while there are some; a click opens their window.
TEST_F(MainWindow, waitingRequestsShowTheirCountAndOpenTheOutboxOnClick) {
    put("AssDefault.ini", kCompleteCompany);
    TForm1& form = create();
    // Empty update pass. Clicking SB_Update runs it directly, which reaches the full layout
    // without waiting for an activation.
    form.setUpdatePass([](TForm1&) {});
    form.show(); // what lies beneath the count is what is visible: the full layout's heading
    control<QToolButton>(form, "SB_Update")->click();
    ASSERT_TRUE(form.fullLayout());
    int opened = 0;
    form.setWaitingRequestsOpener([&] { ++opened; });
    auto* label = child<ClickLabel>(QStringLiteral("LabelOutbox"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());
    // One gives the singular "richiesta" and two gives the plural; any other positive count
    // follows the plural form.
    form.showWaitingRequests(2);
    EXPECT_EQ(form.waitingRequestsText(), QStringLiteral("2 richieste in attesa di invio"));
    form.showWaitingRequests(1);
    EXPECT_EQ(form.waitingRequestsText(), QStringLiteral("1 richiesta in attesa di invio"));
    // Readable: its text stands out from what is behind it at least 4.5 to 1 (the usual bar for
    // text this size), and it covers nothing of the heading beside it.
    const auto luminance = [](const QColor& c) {
        // Relative luminance: each sRGB channel is linearised (below 0.03928 divided by 12.92,
        // above it raised to 2.4), then weighted 0.2126, 0.7152 and 0.0722.
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    // When the label paints no background, the test hides it, takes the widget at its centre, and
    // climbs through the parents to the first one that fills its background, stopping at the form.
    const QWidget* behind = label;
    if (!label->autoFillBackground()) { // what it is drawn on: the first filled widget beneath
        label->hide();
        behind = form.childAt(label->geometry().center());
        while (behind != nullptr && behind != &form && !behind->autoFillBackground())
            behind = behind->parentWidget();
        // Shown again so that the later click reaches it.
        label->show();
    }
    ASSERT_NE(behind, nullptr);
    const double text = luminance(label->palette().color(QPalette::WindowText));
    const double ground = luminance(behind->palette().color(QPalette::Window));
    // Ratio = (lighter + 0.05) / (darker + 0.05). White text on black gives (1.0 + 0.05) / (0 +
    // 0.05) = 21.
    EXPECT_GE((std::max(text, ground) + 0.05) / (std::min(text, ground) + 0.05), 4.5);
    // The heading is found by its text; if several labels match, the last one found wins.
    const QString headingText = QStringLiteral("apertura richiesta per tipologia:");
    const QLabel* heading = nullptr;
    for (const QLabel* l : form.findChildren<QLabel*>())
        if (l->text() == headingText)
            heading = l;
    ASSERT_NE(heading, nullptr);
    // Left edge of the heading's centred text in form coordinates, offset by (label width − text
    // advance) / 2. A 300-pixel label holding 200 pixels of text starts its text 50 pixels in.
    const int textLeft =
        heading
            ->mapTo(&form, QPoint((heading->width() -
                                   heading->fontMetrics().horizontalAdvance(headingText)) /
                                      2,
                                  0))
            .x();
    // The count label must end strictly left of the heading's text.
    EXPECT_LT(label->geometry().right(), textLeft);
    label->click();
    EXPECT_EQ(opened, 1);
    // Zero hides the label and empties its text.
    form.showWaitingRequests(0);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(form.waitingRequestsText(), QString());
}

// Ctrl+D alone must not open the diagnostics; only Ctrl+Shift+D does, exactly once.
TEST_F(MainWindow, ctrlShiftDOpensTheDiagnostics) {
    put("AssDefault.ini", kCompleteCompany);
    TForm1& form = create();
    form.setUpdatePass([](TForm1&) {});
    int opened = 0;
    form.setDiagnosticsOpener([&] { ++opened; });
    activate();
    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(opened, 0);
    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(opened, 1);
}

TEST_F(MainWindow, failingUpdatePassStillLeavesTheFullLayout) {
    TForm1& form = create();
    // The exception propagates out of click(), yet the window is in the full layout afterwards.
    form.setUpdatePass([](TForm1&) { throw Kit::Error(QStringLiteral("connessione rifiutata")); });
    EXPECT_THROW(control<QToolButton>(form, "SB_Update")->click(), Kit::Error);
    EXPECT_TRUE(form.fullLayout());
}

// Sections 21 and 23 are software rows 1 and 3 (SB_S indexes 0 and 2), and sections 52 and 55 are
// hardware rows 2 and 5. Values are trimmed. The hint byte \xE0 is read through the ANSI code
// page, as the expected tooltip shows. Section 1 is a top-bar button, whose look does not change.
TEST_F(MainWindow, commandFileSetsCategoryButtonsAndPictures) {
    put("AssDefault.ini", kCompleteCompany);
    putPicture("Immagini/rosso.png", Qt::red);
    putPicture("Immagini/blu.jpg", Qt::blue);
    put("NewcmdIsl.ini", "[1]\r\nPulsanteTesto=Cambiato\r\nHint=no\r\n"
                         "[21]\r\nPulsanteTesto=  GESTIONALE  \r\nHint=Contabilit\xE0\r\n"
                         "PulsanteImmagine= rosso.png \r\n"
                         "[23]\r\nPulsanteTesto=SOLO TESTO\r\n"
                         "[52]\r\nHint=solo suggerimento\r\nPulsanteImmagine=assente.png\r\n"
                         "[55]\r\nPulsanteImmagine=blu.jpg\r\n");
    TForm1& form = create();
    // Read before activation: the built-in picture of hardware row 2, for comparison once the
    // missing picture has been skipped.
    const QColor builtIn52 = centreOf(control<QToolButton>(form, "SB_HI", 1));
    activate();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
    EXPECT_EQ(control<QToolButton>(form, "SB_S", 0)->text(), "GESTIONALE");
    EXPECT_EQ(control<QToolButton>(form, "SB_S", 0)->toolTip(), QStringLiteral("Contabilità"));
    EXPECT_EQ(centreOf(control<QToolButton>(form, "SB_SI", 0)), QColor(Qt::red));
    EXPECT_EQ(control<QToolButton>(form, "SB_S", 2)->text(), "SOLO TESTO");
    EXPECT_EQ(control<QToolButton>(form, "SB_S", 2)->toolTip(),
              QString()); // a caption without tooltip changes the caption only
    EXPECT_EQ(control<QToolButton>(form, "SB_H", 1)->text(), "STAMPANTI");
    EXPECT_EQ(control<QToolButton>(form, "SB_H", 1)->toolTip(), "solo suggerimento");
    EXPECT_EQ(centreOf(control<QToolButton>(form, "SB_HI", 1)),
              builtIn52); // named picture absent: the built-in stays
    // JPEG compression shifts the colour, so blue is checked within bounds instead of for
    // equality.
    const QColor loaded = centreOf(control<QToolButton>(form, "SB_HI", 4));
    EXPECT_LT(loaded.red(), 30);
    EXPECT_GT(loaded.blue(), 220); // the JPEG of section 55 in hardware row 5
    EXPECT_EQ(withoutMnemonic(control<QToolButton>(form, "SB_T1")->text()),
              "I S L"); // top-bar sections keep the built-in look
    EXPECT_EQ(control<QToolButton>(form, "SB_T1")->toolTip(), QString());
}

// Section 22 names a bad file in Immagini: undecodable, empty, of an unknown extension, or of an
// unsupported format. Each case must show exactly its message, leave hardware row 1 untouched by
// the later section 51, open no company form despite incomplete data, and load no references.
TEST_F(MainWindow, badPictureShowsTheErrorBoxAndSkipsTheRestOfThePass) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* shown;
    } cases[] = {
        {"rotto.png", "\x89PNG\r\n\x1a\n not really", "Immagine non valida: rotto.png."},
        {"vuoto.bmp", "", "Immagine non valida: vuoto.bmp."},
        {"animata.gif", "GIF89a", "Estensione del file immagine sconosciuta (.gif)"},
        {"nota.txt", "testo", "Estensione del file immagine sconosciuta (.txt)"},
        {"disegno.wmf", "\xD7\xCD\xC6\x9A", "Formato immagine non supportato (.wmf): disegno.wmf."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round clears the recorded errors and forms and writes its files anew, so nothing
        // carries over from the previous case.
        m_errors.clear();
        m_forms = RecordingForms();
        put(QStringLiteral("Immagini/") + c.name, c.bytes);
        // Incomplete company data: had the pass gone on, the company-data form would open.
        put("AssDefault.ini", "[Dati]\r\nIdAzienda=01234567890\r\n");
        put("01234567890.ini", "[Dati]\r\nRIF_ALL=PC01\r\nPUL_ALL=51\r\n");
        put("NewcmdIsl.ini", QByteArray("[22]\r\nPulsanteImmagine=") + c.name +
                                 "\r\n[51]\r\nPulsanteTesto=DOPO\r\n");
        // Destroying the previous form makes activate() build a new one, whose first activation
        // runs the pass again.
        m_form.reset();
        TForm1& form = activate();
        EXPECT_EQ(m_errors, QStringList{QString::fromUtf8(c.shown)});
        EXPECT_TRUE(form.fullLayout());
        EXPECT_EQ(control<QToolButton>(form, "SB_H", 0)->text(), "PC-NOTEBOOK");
        EXPECT_TRUE(m_forms.companyForms.empty());
        EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->count(), 0);
    }
}

TEST_F(MainWindow, namesFromFilesNeverReachOutsideTheFolderAndItsPictures) {
    putPicture("fuori.png", Qt::red);
    putPicture("Immagini/dentro.png", Qt::green);
    put("AssDefault.ini", "[Dati]\r\nIdAzienda=../altra/01234567890\r\nRagioneSociale=X\r\n"
                          "RichiestoDa=Y\r\nTelefono=1\r\n");
    QDir(m_dir.path()).mkdir("altra");
    put("altra/01234567890.ini", "[Dati]\r\nRIF_ALL=SEGRETO\r\nPUL_ALL=51\r\n");
    put("NewcmdIsl.ini", "[21]\r\nPulsanteImmagine=../fuori.png\r\n"
                         "[22]\r\nPulsanteImmagine=..\\fuori.png\r\n"
                         "[23]\r\nPulsanteImmagine=dentro.png\r\n");
    TForm1& form = activate();
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
    EXPECT_NE(centreOf(control<QToolButton>(form, "SB_SI", 0)), QColor(Qt::red));
    EXPECT_NE(centreOf(control<QToolButton>(form, "SB_SI", 1)), QColor(Qt::red));
    EXPECT_EQ(centreOf(control<QToolButton>(form, "SB_SI", 2)), QColor(Qt::green));
    EXPECT_EQ(form.RecArr(), -1);
    EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->count(), 0);
}

// Complete means section Dati with Telefono, IdAzienda, RagioneSociale and RichiestoDa all
// non-blank after trimming. Section and key names match regardless of case. A value of two quote
// marks, a missing key, another section and an empty file all count as incomplete.
TEST_F(MainWindow, companyDataAreCompleteOnlyWithFourTrimmedFields) {
    const struct {
        const char* content;
        bool complete;
    } cases[] = {
        {"[Dati]\r\nTelefono=1\r\nIdAzienda=2\r\nRagioneSociale=3\r\nRichiestoDa=4\r\n", true},
        {"[dati]\r\ntelefono=1\r\nidazienda=2\r\nragionesociale=3\r\nrichiestoda=4\r\n", true},
        {"[Dati]\r\nTelefono=  \r\nIdAzienda=2\r\nRagioneSociale=3\r\nRichiestoDa=4\r\n", false},
        {"[Dati]\r\nTelefono=1\r\nIdAzienda=\t\r\nRagioneSociale=3\r\nRichiestoDa=4\r\n", false},
        {"[Dati]\r\nTelefono=1\r\nIdAzienda=2\r\nRichiestoDa=4\r\nEmail=a@b.it\r\n", false},
        {"[Dati]\r\nTelefono=1\r\nIdAzienda=2\r\nRagioneSociale=3\r\nRichiestoDa=\"\"\r\n", false},
        {"[Altro]\r\nTelefono=1\r\nIdAzienda=2\r\nRagioneSociale=3\r\nRichiestoDa=4\r\n", false},
        {"", false},
    };
    TForm1& form = create();
    for (const auto& c : cases) {
        put("AssDefault.ini", c.content);
        EXPECT_EQ(form.F_DatiPresenti(), c.complete) << c.content; // read afresh at every call
    }
}

TEST_F(MainWindow, firstStartWithoutCompanyDataOpensTheCompanyFormAndSavingEnds) {
    // No AssDefault.ini exists. The command file is applied first, then the company form opens
    // with empty fields. The scripted answer is saved as keys in fixed order with CRLF and SMTP
    // false written as 0, followed by one message and one end request.
    put("NewcmdIsl.ini", "[21]\r\nPulsanteTesto=GESTIONALE\r\n");
    m_forms.companyAnswer = CompanyData{"01234567890", "Officine Demo S.r.l.", "",   "Mario",
                                        "02 1",        "m@demo.example",       false};
    TForm1& form = activate();
    EXPECT_EQ(control<QToolButton>(form, "SB_S", 0)->text(),
              "GESTIONALE"); // the command file came first
    ASSERT_EQ(m_forms.companyForms.size(), 1u);
    const CompanyData& shown = m_forms.companyForms[0];
    EXPECT_TRUE(shown.IdAzienda.isEmpty() && shown.Email.isEmpty() && !shown.SMTP);
    EXPECT_EQ(bytesOf("AssDefault.ini"),
              QByteArray("[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Officine Demo "
                         "S.r.l.\r\nIndicazioniOrari=\r\nRichiestoDa=Mario\r\nTelefono=02 1\r\n"
                         "Email=m@demo.example\r\nSMTP=0\r\n"));
    // The message text is expected verbatim, double space included.
    EXPECT_EQ(m_messages.shown,
              QStringList{"Confermato il programma esce per rendere  operativi i nuovi dati"});
    EXPECT_EQ(m_endRequests, 1);
}

TEST_F(MainWindow, cancelledCompanyFormWritesNothingAndLeavesAnEmptyReferenceBox) {
    // A blank IdAzienda makes the data incomplete, so the company form opens with the file's
    // SMTP=1 filled in. With no answer scripted the form counts as cancelled: the file's bytes
    // stay as written, and no end request or message follows.
    put("AssDefault.ini", "[Dati]\r\nIdAzienda=  \r\nSMTP=1\r\n");
    TForm1& form = activate();
    ASSERT_EQ(m_forms.companyForms.size(), 1u);
    EXPECT_TRUE(m_forms.companyForms[0].SMTP);
    EXPECT_EQ(bytesOf("AssDefault.ini"), QByteArray("[Dati]\r\nIdAzienda=  \r\nSMTP=1\r\n"));
    EXPECT_EQ(m_endRequests, 0);
    EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->count(), 0);
    EXPECT_EQ(form.RecArr(), -1);
    EXPECT_TRUE(m_messages.shown.isEmpty());
}

// The box shows trimmed references, only as many as both lists reach, with nothing preselected.
// RecArr follows the PUL_ALL count minus one: three numbers give 2, one gives 0, none gives -1.
TEST_F(MainWindow, referencesFillTheBoxAsFarAsBothListsGo) {
    const struct {
        const char* rif;
        const char* pul;
        QStringList shown;
        int recArr;
    } cases[] = {
        {"PC01 |  SERVER SALA 1 | NAS", "51 56 53", {"PC01", "SERVER SALA 1", "NAS"}, 2},
        {"PC01 PC02 PC03", "51", {"PC01"}, 0},
        {"PC01", "51 52 53", {"PC01"}, 2},
        {"", "", {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rif);
        put("AssDefault.ini", kCompleteCompany);
        put("01234567890.ini",
            QByteArray("[Dati]\r\nRIF_ALL=") + c.rif + "\r\nPUL_ALL=" + c.pul + "\r\n");
        m_form.reset();
        TForm1& form = activate();
        QStringList items;
        for (int i = 0; i < control<QComboBox>(form, "ComboBox1")->count(); ++i)
            items << control<QComboBox>(form, "ComboBox1")->itemText(i);
        EXPECT_EQ(items, c.shown);
        EXPECT_EQ(control<QComboBox>(form, "ComboBox1")->currentIndex(), -1);
        EXPECT_EQ(form.RecArr(), c.recArr);
    }
}

// Dispatch: the command file below, complete company data, and clicks as a user makes them.
class Dispatch : public MainWindow {
protected:
    // TC selects the action: "I" sends Cmd to the shell as written, "E" opens the request form
    // with Cmd as recipient, and other values, including "e" and empty, open a local file. In Par1
    // only %20 becomes a space; the other percent signs pass through.
    void SetUp() override {
        MainWindow::SetUp();
        put("AssDefault.ini", kCompleteCompany);
        put("NewcmdIsl.ini",
            "[1]\r\nTC=I\r\nCmd=https://assistenza.example/isl\r\n"
            "[2]\r\nTC=\r\nCmd=gdpr.pdf\r\n"
            "[3]\r\nTC=e\r\nCmd=news.txt\r\n"
            "[6]\r\nTC=I\r\nCmd=\r\n"
            "[21]\r\nTC=x\r\nCmd=Immagini\r\n"
            "[22]\r\nTC=\r\nCmd=assente.pdf\r\n"
            "[23]\r\nTC=E\r\nCmd=helpdesk@zelvanni.example\r\n"
            "Par1=Errore%20gestionale %2 100%\r\nPar2=99\r\nCategoria=GESTIONALE\r\n"
            "[52]\r\nTC=E\r\nCmd=hw@zelvanni.example\r\nPar1=Stampante\r\n"
            "Categoria=STAMPANTI\r\n"
            "[55]\r\nTC=E\r\nCmd=hw@zelvanni.example\r\nPar1=Rete\r\n"
            "Categoria=RETE DATI\r\n");
        put("gdpr.pdf", "%PDF");
        put("news.txt", "news");
        // References "PC01", "SW 5" and "NAS" pair with 51, 55 and the non-number x53.
        put("01234567890.ini", "[Dati]\r\nRIF_ALL=PC01 |SW 5 | NAS\r\nPUL_ALL=51 55 x53\r\n");
        activate();
        // Errors raised during activation are dropped, so each test starts with an empty list.
        m_errors.clear();
    }
    // A click delivered as events, so an error reaches the application's error box.
    void clickOn(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5)); }
    // Selects a combo entry, -1 for none, then presses the search button.
    void choose(int index) {
        control<QComboBox>(*m_form, "ComboBox1")->setCurrentIndex(index);
        clickOn(control<QToolButton>(*m_form, "SBRicerca"));
    }
};

TEST_F(Dispatch, requestButtonsOpenTheRequestFormWithTheirButtonNumber) {
    TForm1& form = *m_form;
    // Section 23's button: the message number is the button's own, the reference is empty because
    // the box was not used, and the mail type is "RA".
    clickOn(control<QToolButton>(form, "SB_S", 2));
    ASSERT_EQ(m_forms.requests.size(), 1u);
    const RequestArgs& r = m_forms.requests[0];
    EXPECT_EQ(r.m_NumMsg, 23); // the button, whatever Par2 says
    EXPECT_EQ(r.m_EmailOggetto, "Errore gestionale %2 100%");
    EXPECT_EQ(r.m_Categoria, "GESTIONALE");
    EXPECT_EQ(r.m_Riferimento, "");
    EXPECT_EQ(r.m_CmdInvio, "helpdesk@zelvanni.example");
    EXPECT_EQ(r.m_TipoMail, "RA");

    clickOn(control<QToolButton>(form, "SB_HI", 1)); // the picture of hardware row 2
    ASSERT_EQ(m_forms.requests.size(), 2u);
    EXPECT_EQ(m_forms.requests[1].m_NumMsg, 52);
    EXPECT_EQ(m_forms.requests[1].m_CmdInvio, "hw@zelvanni.example");
    EXPECT_TRUE(m_forms.companyForms.empty());
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
}

// With Telefono blank, both a request button and the offer button SB_T7 open the company form
// instead. Once the data is complete again, the offer form opens, which shows the file is read
// again at each click.
TEST_F(Dispatch, incompleteCompanyTurnsRequestsAndOffersIntoTheCompanyForm) {
    put("AssDefault.ini", "[Dati]\r\nIdAzienda=1\r\nRagioneSociale=2\r\nRichiestoDa=3\r\n"
                          "Telefono=\r\n");
    clickOn(control<QToolButton>(*m_form, "SB_S", 2));
    control<QToolButton>(*m_form, "SB_T7")->click();
    EXPECT_TRUE(m_forms.requests.empty());
    EXPECT_EQ(m_forms.offerForms, 0);
    EXPECT_EQ(m_forms.companyForms.size(), 2u);

    put("AssDefault.ini", kCompleteCompany);
    control<QToolButton>(*m_form, "SB_T7")->click();
    EXPECT_EQ(m_forms.offerForms, 1);
}

TEST_F(Dispatch, shellAndLocalFileCommands) {
    TForm1& form = *m_form;
    // The shell records each opened target in click order; the folder and the missing file add
    // nothing, and Image1 opens the configured web page.
    clickOn(control<QToolButton>(form, "SB_T1")); // "I": the target as it stands
    control<QToolButton>(form, "SB_T6")
        ->click(); // "I" with an empty target still goes to the shell
    clickOn(control<QToolButton>(
        form, "SB_T2")); // a bare name found in the program folder, opened by its full path
    clickOn(control<QToolButton>(form, "SB_T3"));      // "e" is not "E": a local file
    clickOn(control<QToolButton>(form, "SB_S", 0));    // a folder is not a file
    clickOn(control<QToolButton>(form, "SB_S", 1));    // a missing file: nothing, silently
    control<ClickLabel>(form, "StaticText9")->click(); // the first software row again
    clickOn(control<QLabel>(form, "Image1"));
    // A path written with backslashes, and an absolute path, which is opened as written.
    QDir(m_dir.path()).mkdir("Documenti");
    put("Documenti/info.txt", "info");
    QTemporaryDir elsewhere;
    QFile absolute(elsewhere.filePath("manuale.pdf"));
    ASSERT_TRUE(absolute.open(QIODevice::WriteOnly));
    absolute.close();
    // Written after activation: the next clicks on rows 4 and 5 (sections 24 and 25) read the new
    // commands without a restart. The backslash path resolves inside the program folder.
    IniFile commands(file("NewcmdIsl.ini"));
    commands.writeString("24", "Cmd", "Documenti\\info.txt");
    commands.writeString("25", "Cmd", absolute.fileName());
    clickOn(control<QToolButton>(form, "SB_S", 3));
    clickOn(control<QToolButton>(form, "SB_S", 4));
    EXPECT_EQ(m_shell.opened,
              (QStringList{"https://assistenza.example/isl", "", file("gdpr.pdf"), file("news.txt"),
                           m_config.webPage, file("Documenti/info.txt"), absolute.fileName()}));
    EXPECT_TRUE(m_forms.requests.empty());
    EXPECT_TRUE(m_messages.shown.isEmpty());
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
}

TEST_F(Dispatch, requestConfirmedWritesTheFourContactKeysAndCancelledWritesNothing) {
    // No answer is scripted first, so the request counts as cancelled and the file stays byte for
    // byte. The subject still takes the title the request form set up. The confirmed answer then
    // rewrites the four contact keys, with IndicazioniOrari kept untrimmed, and leaves the other
    // keys and their order as they were.
    const QByteArray before = bytesOf("AssDefault.ini");
    m_forms.requestTitle = QStringLiteral("titolo da initform");
    control<QToolButton>(*m_form, "SB_H", 1)->click();
    EXPECT_EQ(bytesOf("AssDefault.ini"), before);
    EXPECT_EQ(m_form->emailOggetto(), "titolo da initform");

    m_forms.requestAnswer = ContactData{"  pomeriggio ", "Anna Bianchi", "333", "a@b.it"};
    control<QToolButton>(*m_form, "SB_H", 1)->click();
    EXPECT_EQ(bytesOf("AssDefault.ini"),
              QByteArray("[Dati]\r\nIdAzienda=01234567890\r\nRagioneSociale=Officine Demo "
                         "S.r.l.\r\nIndicazioniOrari=  pomeriggio \r\nRichiestoDa=Anna Bianchi\r\n"
                         "Telefono=333\r\nEmail=a@b.it\r\nSMTP=1\r\n"));
}

TEST_F(Dispatch, referenceSearchOpensTheRequestOfItsButton) {
    // No selection shows the not-found message. Typing "PC0" over a selected item shows it again,
    // which gives two identical messages.
    choose(-1);
    control<QComboBox>(*m_form, "ComboBox1")->setCurrentIndex(0);
    control<QComboBox>(*m_form, "ComboBox1")
        ->lineEdit()
        ->setText("PC0"); // typed, not one of the items
    clickOn(control<QToolButton>(*m_form, "SBRicerca"));
    EXPECT_EQ(m_messages.shown, QStringList(2, "Riferiemento per apertura richiesta non trovata"));
    EXPECT_TRUE(m_forms.requests.empty());

    choose(1);
    ASSERT_EQ(m_forms.requests.size(), 1u);
    EXPECT_EQ(m_forms.requests[0].m_NumMsg, 55);
    // The box shows the reference trimmed, while the request gets the reference as it was split
    // from RIF_ALL, trailing space included.
    EXPECT_EQ(m_forms.requests[0].m_Riferimento, "SW 5 "); // shown trimmed, passed as split
    EXPECT_EQ(m_forms.requests[0].m_Categoria, "RETE DATI");
    EXPECT_EQ(control<QComboBox>(*m_form, "ComboBox1")->itemText(1), "SW 5");

    control<QComboBox>(*m_form, "ComboBox1")->setCurrentIndex(-1);
    // Typed in full without selecting an entry, the text still finds the matching item, so a
    // second request opens for section 55.
    control<QComboBox>(*m_form, "ComboBox1")
        ->lineEdit()
        ->setText("SW 5"); // typed in full: the item it names
    clickOn(control<QToolButton>(*m_form, "SBRicerca"));
    ASSERT_EQ(m_forms.requests.size(), 2u);
    EXPECT_EQ(m_forms.requests[1].m_NumMsg, 55);
    EXPECT_EQ(m_forms.requests[1].m_Riferimento, "SW 5 ");

    choose(2); // PUL_ALL item "x53"
    // The conversion error reaches the error box; no request opens and the shell opens nothing.
    EXPECT_EQ(m_errors, QStringList{QStringLiteral("'x53' non è un valore intero valido.")});
    EXPECT_EQ(m_forms.requests.size(), 2u);
    EXPECT_TRUE(m_shell.opened.isEmpty());
}

TEST_F(Dispatch, interventionsConfigAndExit) {
    // SB_T8 opens the interventions window with the company file's path. SB_T4 opens the company
    // form filled from the file. Neither ends the program; SB_T5 requests the end exactly once.
    clickOn(control<QToolButton>(*m_form, "SB_T8"));
    EXPECT_EQ(m_forms.interventionWindows, QStringList{m_dir.path() + "/AssDefault.ini"});
    clickOn(control<QToolButton>(*m_form, "SB_T4"));
    ASSERT_EQ(m_forms.companyForms.size(), 1u);
    EXPECT_EQ(m_forms.companyForms[0].RagioneSociale, "Officine Demo S.r.l.");
    EXPECT_TRUE(m_forms.companyForms[0].SMTP);
    EXPECT_EQ(m_endRequests, 0);
    clickOn(control<QToolButton>(*m_form, "SB_T5"));
    EXPECT_EQ(m_endRequests, 1);
    EXPECT_TRUE(m_form->endRequested());
}

} // namespace
