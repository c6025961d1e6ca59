// The active-interventions window against the reference server on small fixtures: what the grid
// and the list show, how they follow each other, the way into the communication form, and what
// the user sees when the company, the server or the link fails.
#include "FindControl.h"
#include "InterventionsTestSupport.h"

#include "Application.h"
#include "Diagnostics.h"
#include "TFSend_Incident.h"
#include "TFincident.h"
#include "TKCustomEdit.h"
#include "TXZRKPanel.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace HelpZelvanni;
using namespace InterventionsTest;

namespace {

class InterventionsWindow : public ::testing::Test {
protected:
    // Started once for the whole suite, so every test that takes the default port shares one
    // fixture database. Tests that need another database, password or certificate start their own
    // FixtureServer alongside it.
    static void SetUpTestSuite() { s_server = new FixtureServer; }
    // Runs after the last test of the suite. Resetting the pointer keeps a later default-port
    // lookup from reading a deleted server.
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // The default port is read from s_server at each call. The services hold the addresses of this
    // fixture's recorders, so a window built from the context must not outlive the test object.
    InterventionsContext context(const ProgramFolder& folder, int port = s_server->port()) {
        InterventionsContext c;
        c.programFolder = folder.path();
        c.servers.cloudDbHost = QStringLiteral("127.0.0.1");
        c.servers.cloudDbPort = port;
        c.services = Services{&m_messages, &m_shell, &m_files};
        return c;
    }

    // A window loaded for `vat` (no IdAzienda key when null).
    std::unique_ptr<TFincident> open(const ProgramFolder& folder, int port = s_server->port()) {
        // Construction and loading are separate steps. Tests that set onDataModuleCreated (the
        // timeout tests) do these two calls themselves, so the hook is in place before initForm
        // connects.
        auto window = std::make_unique<TFincident>(context(folder, port));
        window->initForm(folder.assDefault());
        return window;
    }

    // Reads the display text of column c for every model row. Hidden columns count too, so c is a
    // model column, not a visible position.
    static QStringList column(const TFincident& w, int c) {
        QStringList out;
        for (int r = 0; r < control<QTableView>(w, "DBGrid")->model()->rowCount(); ++r)
            out << control<QTableView>(w, "DBGrid")->model()->index(r, c).data().toString();
        return out;
    }
    // Returns the list's entries in order, so the tests can compare them with the grid's first
    // column.
    static QStringList items(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    // An inline static member, so it needs no definition outside the class. It is null outside the
    // suite's lifetime.
    static inline FixtureServer* s_server = nullptr;
    // Recorders handed to each window through context(): user messages, shell requests and
    // file-dialog answers.
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
};

// The statement is compared line by line with the script's text. CRLF is turned into LF and the
// file is trimmed, so the script's line endings and trailing newline do not matter.
TEST(InterventionsStatement, isStoredAsTheHelpDeskWroteIt) {
    QFile f(QString::fromStdString(sourceFile("tests/server/data/interventi.sql")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString expected = QString::fromUtf8(f.readAll());
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines;
    for (const std::string& l : TFDM_QN7Zelvanni::storedStatement())
        lines << QString::fromStdString(l);
    EXPECT_EQ(lines.join(u'\n'), expected.trimmed());
}

// Each single quote is doubled and the whole is wrapped in quotes. For example, the two-quote
// input becomes four quotes plus the wrapping pair, six in all.
TEST(InterventionsStatement, vatNumberBecomesAQuotedLiteral) {
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("01234567890"), "'01234567890'"},
        {QStringLiteral("O'Neil 1"), "'O''Neil 1'"},
        {QStringLiteral("''"), "''''''"},
        {QStringLiteral("x' OR '1'='1"), "'x'' OR ''1''=''1'"},
    };
    for (const auto& [vat, literal] : cases)
        EXPECT_EQ(TFDM_QN7Zelvanni::sqlLiteral(vat), literal) << vat.toStdString();
}

// Company 11111111111 has three interventions in the fixtures. Both list and grid start on the
// first, newest, one.
TEST_F(InterventionsWindow, listsTheCompanysInterventionsNewestFirstInSixColumns) {
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = open(folder);

    EXPECT_EQ(w->windowTitle(), QStringLiteral("Richieste Interventi Attive"));
    ASSERT_FALSE(control<QTableView>(*w, "DBGrid")->isHidden());
    EXPECT_EQ(column(*w, 0), (QStringList{"110", "105", "101"}));
    EXPECT_EQ(items(control<QComboBox>(*w, "CBInterventi")), (QStringList{"110", "105", "101"}));
    EXPECT_EQ(control<QComboBox>(*w, "CBInterventi")->currentIndex(), 0);
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->currentIndex().row(), 0);

    // Only columns not hidden are collected, because the model can carry more columns than the six
    // shown.
    QStringList visible;
    for (int c = 0; c < control<QTableView>(*w, "DBGrid")->model()->columnCount(); ++c)
        if (!control<QTableView>(*w, "DBGrid")->isColumnHidden(c))
            visible << control<QTableView>(*w, "DBGrid")
                           ->model()
                           ->headerData(c, Qt::Horizontal)
                           .toString();
    EXPECT_EQ(visible, (QStringList{"ID Intervento", "Titolo", "Assegnato a", "Stato",
                                    "Prossima Attivita` (Tecnico)", "Dati Progetto"}));

    // 51 characters are cut to 46 and " ...", exactly 50 stay whole.
    EXPECT_EQ(column(*w, 1), (QStringList{"Titolo di cinquanta caratteri esatti per la prova1",
                                          "Titolo di cinquantuno caratteri per la prova 1 ...",
                                          "Stampante guasta"}));
    // The same shortening holds in other columns with a shorter limit. "Maria Vittoria S" is 16
    // characters, and " ..." brings the cell to 20.
    EXPECT_EQ(column(*w, 2)[1], QStringLiteral("Maria Vittoria S ..."));
    EXPECT_EQ(column(*w, 3)[1], QStringLiteral("In lavorazione p ..."));
    EXPECT_EQ(column(*w, 4)[2], QString()); // no planned activity
    // The grid joins the two project lines with " - ". The communication form keeps them on
    // separate lines, as the double-click check below shows.
    EXPECT_EQ(column(*w, 5)[2], QStringLiteral("Progetto Uno - Sede Due"));

    // Every cell's text whole in its column (the stretched last one aside), and as its tooltip.
    const QTableView* grid = control<QTableView>(*w, "DBGrid");
    // The loop stops before column 5, the stretched one. Tooltip equal to display text means the
    // tooltip carries the same, possibly shortened, text.
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            const QModelIndex cell = grid->model()->index(r, c);
            EXPECT_GE(grid->columnWidth(c), grid->sizeHintForIndex(cell).width()) << r << "," << c;
            EXPECT_EQ(cell.data(Qt::ToolTipRole), cell.data(Qt::DisplayRole)) << r << "," << c;
        }

    EXPECT_FALSE(control<Kit::TXZRKPanel>(*w, "pHelp")->isHidden());
    EXPECT_FALSE(control<Kit::TXZRKPanel>(*w, "pCercaInt")->isHidden());
    EXPECT_TRUE(control<QToolButton>(*w, "SBRicerca")->isEnabled());
    // Grid cells cannot be edited, a click selects the whole row, the first column keeps a
    // user-resizable width and row numbers stay visible.
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->selectionBehavior(),
              QAbstractItemView::SelectRows);
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->horizontalHeader()->sectionResizeMode(0),
              QHeaderView::Interactive);
    EXPECT_FALSE(control<QTableView>(*w, "DBGrid")->verticalHeader()->isHidden());
}

// The run's record keeps each link's commands and status lines, never what the streams carry:
// neither the login (inside the CONNECTDB stream), nor the cipher key, nor the rows.
TEST_F(InterventionsWindow, titleColumnFitsARowFarOutOfView) {
    // A header left to itself measures the rows in view and a thousand more: the widest title
    // here is the 1201st row, below all of them.
    ProgramFolder folder(companyFile(QStringLiteral("55555555555")));
    // The window is shown and exposed so the column widths come from a real layout.
    auto w = open(folder);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QTableView* grid = control<QTableView>(*w, "DBGrid");
    // Company 55555555555 has 1201 rows. Index 1200 is the last row, far below the view.
    ASSERT_EQ(grid->model()->rowCount(), 1201);
    const QModelIndex widest = grid->model()->index(1200, 1);
    // The title is fifty capital M's, wider than any other title in the column.
    ASSERT_EQ(widest.data().toString(), QString(50, u'M'));
    EXPECT_GE(grid->columnWidth(1), grid->sizeHintForIndex(widest).width());
}

TEST_F(InterventionsWindow, diagnosticsShowCommandsAndStatusLinesButNoPayload) {
    // The run's record is shared by the whole process. It is cleared so only this window's
    // exchange is read.
    Diagnostics::run().clear();
    {
        // The inner scope destroys the window before the log is read, so DISCONNECTDB and the
        // closing line are already written.
        ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
        auto w = open(folder);
        ASSERT_EQ(column(*w, 0), (QStringList{"110", "105", "101"}));
    } // closing the window closes the link

    // Only the CloudDb section is read. Its first line is the entry header, checked at the end.
    const QString text = Diagnostics::run().text(Diagnostics::Section::CloudDb);
    QStringList said; // the exchange without its time stamps
    // mid(1) skips the header, and mid(15) drops the time stamp: "hh:mm:ss.zzz" is 12 characters,
    // followed by 3 spaces.
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts).mid(1))
        said << line.trimmed().mid(15); // "hh:mm:ss.zzz   "
    // Stream contents appear only as their byte count, so a whole payload line must match this
    // pattern.
    const QString stream = QStringLiteral("\\[dati: \\d+ byte\\]");
    // The handshake comes first, then login, then the query, whose two STREAMREADY answers each
    // bring a stream, then the disconnect.
    const QStringList expected{
        QStringLiteral("\\* connessione a 127\\.0\\.0\\.1:%1").arg(s_server->port()),
        QStringLiteral("< \\d+"), // the server's version
        QStringLiteral("> \\d+"), // the client's version, encoding and compression threshold
        QStringLiteral("> \\d+"),
        QStringLiteral("> \\d+"),
        QStringLiteral("< \\*\\*\\*\\*"), // the cipher key
        QStringLiteral("> CONNECTDB"),
        QStringLiteral("> ") + stream,
        QStringLiteral("< OK"),
        QStringLiteral("> METADATA"),
        QStringLiteral("> ") + stream,
        QStringLiteral("< STREAMREADY"),
        QStringLiteral("< ") + stream,
        QStringLiteral("< STREAMREADY"),
        QStringLiteral("< ") + stream,
        QStringLiteral("> DISCONNECTDB"),
        QStringLiteral("< OK"),
        QStringLiteral("\\* connessione chiusa")};
    // Sizes are compared first, so a missing or extra line fails with the whole log rather than as
    // a run of misaligned matches.
    ASSERT_EQ(said.size(), expected.size()) << text.toStdString();
    // anchoredPattern makes each pattern match the whole line, not just a part of it.
    for (qsizetype i = 0; i < said.size(); ++i)
        EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(expected[i]))
                        .match(said[i])
                        .hasMatch())
            << i << ": " << said[i].toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("20"))); // the entry's date and time
    EXPECT_TRUE(text.contains(QStringLiteral("database Help_Zelvanni, utente help_zelvanni")));
    // These literals come from what the streams carry: a row's title and the company's VAT among
    // them. None may appear anywhere in the section.
    for (const char* secret : {"%91!~~Rm", "Stampante guasta", "11111111111"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
}

TEST_F(InterventionsWindow, listAndGridFollowEachOther) {
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = open(folder);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // RecNo is 1-based: grid row 1 is record 2.
    TFDM_QN7Zelvanni& dm = *w->dataModule();

    // Choosing 105 moves the grid; a released key then finds list and grid agreeing.
    control<QToolButton>(*w, "SBRicerca")->setEnabled(false);
    control<QComboBox>(*w, "CBInterventi")->setCurrentIndex(1);
    EXPECT_EQ(dm.CDBQryInterventi.RecNo(), 2);
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->currentIndex().row(), 1);
    // A released key in the list triggers the check that list and grid agree, and that check
    // enables the button.
    QTest::keyClick(control<QComboBox>(*w, "CBInterventi"), Qt::Key_End);
    EXPECT_TRUE(control<QToolButton>(*w, "SBRicerca")->isEnabled());

    // A number that is not listed moves nothing and leaves the button disabled.
    control<QComboBox>(*w, "CBInterventi")->lineEdit()->clear();
    // The list is editable. "999" is not among its entries, so the record stays at 2 and the
    // button stays disabled.
    QTest::keyClicks(control<QComboBox>(*w, "CBInterventi"), QStringLiteral("999"));
    EXPECT_EQ(control<QComboBox>(*w, "CBInterventi")->currentText(), QStringLiteral("999"));
    EXPECT_EQ(dm.CDBQryInterventi.RecNo(), 2);
    EXPECT_FALSE(control<QToolButton>(*w, "SBRicerca")->isEnabled());

    // A listed number typed in full: the grid goes to its row and the button agrees.
    control<QComboBox>(*w, "CBInterventi")->lineEdit()->clear();
    // The text is typed one character at a time. Only the full "110" matches an entry, moving to
    // record 1, grid row 0.
    QTest::keyClicks(control<QComboBox>(*w, "CBInterventi"), QStringLiteral("110"));
    EXPECT_EQ(dm.CDBQryInterventi.RecNo(), 1);
    EXPECT_EQ(control<QTableView>(*w, "DBGrid")->currentIndex().row(), 0);
    EXPECT_TRUE(control<QToolButton>(*w, "SBRicerca")->isEnabled());

    // Clicking the row of 101 writes its number into the list and enables the button.
    control<QToolButton>(*w, "SBRicerca")->setEnabled(false);
    // The centre of row 2's title cell is clicked, which is 101's row, record 3.
    const QRect cell = control<QTableView>(*w, "DBGrid")
                           ->visualRect(control<QTableView>(*w, "DBGrid")->model()->index(2, 1));
    QTest::mouseClick(control<QTableView>(*w, "DBGrid")->viewport(), Qt::LeftButton, {},
                      cell.center());
    EXPECT_EQ(dm.CDBQryInterventi.RecNo(), 3);
    EXPECT_EQ(control<QComboBox>(*w, "CBInterventi")->currentText(), QStringLiteral("101"));
    EXPECT_TRUE(control<QToolButton>(*w, "SBRicerca")->isEnabled());

    // A double click opens the communication form filled from that row.
    QStringList seen;
    // mouseDClick does not return while the form's modal loop runs. The timer, firing inside that
    // loop every 20 ms, reads the form and rejects it so the click can return; without the reject
    // the test would hang.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The window itself may be the active modal widget, so it is excluded. static_cast relies
        // on the only other modal dialog being the communication form.
        if (auto* form = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            form && form != w.get()) {
            auto* f = static_cast<TFSend_Incident*>(form);
            seen << control<Kit::TKEdit>(*f, "Edit1")->text()
                 << control<Kit::TKEdit>(*f, "Edit2")->text()
                 << control<Kit::TKEdit>(*f, "Edit3")->text()
                 << control<Kit::TKEdit>(*f, "Edit4")->text()
                 << control<Kit::TKEdit>(*f, "Edit5")->text()
                 << control<QPlainTextEdit>(*f, "Memo1")->toPlainText()
                 << control<QPlainTextEdit>(*f, "Memo2")->toPlainText()
                 << control<Kit::TKEdit>(*f, "KEditg")->text();
            EXPECT_TRUE(control<Kit::TKEdit>(*f, "Edit1")->isReadOnly());
            f->reject();
        }
    });
    poll.start(20);
    QTest::mouseDClick(control<QTableView>(*w, "DBGrid")->viewport(), Qt::LeftButton, {},
                       cell.center());
    poll.stop();
    // The form shows the intervention number, title, assignee, state, code, the two-line memo, the
    // project on two lines and the company's VAT.
    EXPECT_EQ(seen,
              (QStringList{"101", "Stampante guasta", "Marco Bianchi", "Nuova", "COM-101",
                           "Prima riga\nSeconda riga", "Progetto Uno\nSede Due", "11111111111"}));
}

// Company 22222222222 has one intervention with two activities starting at the same time. Each
// activity gives its own row, both numbered 201.
TEST_F(InterventionsWindow, activitiesAtTheSameStartTimeGiveOneRowEach) {
    ProgramFolder folder(companyFile(QStringLiteral("22222222222")));
    auto w = open(folder);
    EXPECT_EQ(column(*w, 0), (QStringList{"201", "201"}));
    EXPECT_EQ(items(control<QComboBox>(*w, "CBInterventi")), (QStringList{"201", "201"}));
    EXPECT_NE(column(*w, 4)[0], column(*w, 4)[1]); // one row per technician
}

// The VAT holds a single quote. Rows come back only if the quote reaches the server doubled. The
// panel caption is printed on failure to show the server's reason.
TEST_F(InterventionsWindow, quoteInTheVatNumberReachesTheServerDoubled) {
    ProgramFolder folder(companyFile(QStringLiteral("O'Neil 1")));
    auto w = open(folder);
    ASSERT_FALSE(control<QTableView>(*w, "DBGrid")->isHidden())
        << control<Kit::TXZRKPanel>(*w, "pGrid")->Caption().toStdString();
    EXPECT_EQ(column(*w, 0), QStringList{"401"});
}

// No grid, the reason in the panel; the search panel and its button stay as loading left them.
TEST_F(InterventionsWindow, withoutRowsThePanelSaysWhy) {
    // The three cases: a file with no IdAzienda key, a company without interventions, and a VAT
    // that, once quoted, matches no company.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("[Dati]\r\nRagioneSociale=Senza codice\r\n"),
         QStringLiteral("ID Azienda non Riconosciuto")},
        {companyFile(QStringLiteral("33333333333")), QStringLiteral("Nessun Intervento Trovato")},
        {companyFile(QStringLiteral("x' OR '1'='1")), QStringLiteral("Nessun Intervento Trovato")},
    };
    for (const auto& [file, caption] : cases) {
        // Labels any failure inside the loop with the file's text.
        SCOPED_TRACE(file.toStdString());
        ProgramFolder folder(file);
        auto w = open(folder);
        EXPECT_TRUE(control<QTableView>(*w, "DBGrid")->isHidden());
        EXPECT_EQ(control<Kit::TXZRKPanel>(*w, "pGrid")->Caption(), caption);
        EXPECT_FALSE(control<Kit::TXZRKPanel>(*w, "pCercaInt")->isHidden());
        EXPECT_TRUE(control<QToolButton>(*w, "SBRicerca")->isEnabled());
        EXPECT_EQ(control<QComboBox>(*w, "CBInterventi")->count(), 0);
        // The list is empty, so the button finds nothing to send and opens no form.
        control<QToolButton>(*w, "SBRicerca")
            ->click(); // nothing to write about: no form, no failure
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // SB_T5 accepts the window, and accepting releases the data module.
        control<QToolButton>(*w, "SB_T5")->click();
        EXPECT_EQ(w->result(), QDialog::Accepted);
        EXPECT_EQ(w->dataModule(), nullptr);
    }
}

// broken.sql builds a database on which the interventions query fails. The panel shows the
// server's error, which names GATattivita.
TEST_F(InterventionsWindow, queryFailingOnTheServerShowsTheServersText) {
    FixtureServer broken({"tests/interventions/data/broken.sql"});
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = open(folder, broken.port());
    EXPECT_TRUE(control<QTableView>(*w, "DBGrid")->isHidden());
    EXPECT_TRUE(control<Kit::TXZRKPanel>(*w, "pGrid")
                    ->Caption()
                    .contains(QStringLiteral("GATattivita"), Qt::CaseInsensitive))
        << control<Kit::TXZRKPanel>(*w, "pGrid")->Caption().toStdString();
}

// The main window's button that opens the window: what escapes it reaches the error box.
class Opener {
public:
    // The path and context are captured by value in the click handler. The application's error
    // sink collects what escapes showInterventions into errors.
    Opener(const QString& maininipath, const InterventionsContext& context) {
        QObject::connect(&m_button, &QPushButton::clicked, [this, maininipath, context] {
            showInterventions(&m_button, maininipath, context);
        });
        Kit::Application::instance()->setErrorSink([this](const QString& t) { errors << t; });
    }
    // Clears the sink, so a later error cannot write into a destroyed Opener.
    ~Opener() { Kit::Application::instance()->setErrorSink({}); }
    void click() { QTest::mouseClick(&m_button, Qt::LeftButton); }
    QStringList errors;

private:
    QPushButton m_button;
};

// Scans every live widget for a TFincident, to show a failed opening left none behind.
bool anInterventionsWindowExists() {
    for (QWidget* w : QApplication::allWidgets())
        if (dynamic_cast<TFincident*>(w))
            return true;
    return false;
}

// The server is started with another password, so the login is refused. Exactly one error text
// reaches the sink.
TEST_F(InterventionsWindow, refusedLoginReachesTheErrorBoxAndNoWindowIsShown) {
    FixtureServer strict({"server/demo/schema.sql", "tests/interventions/data/fixtures.sql"},
                         {"--password", "altra"});
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    Opener opener(folder.assDefault(), context(folder, strict.port()));
    opener.click();
    EXPECT_EQ(opener.errors, QStringList{"Utente, password o database non validi."});
    EXPECT_FALSE(anInterventionsWindowExists());
}

// The Silent relay accepts the client but never contacts the server, so the connection waits out
// its timeouts.
TEST_F(InterventionsWindow, silentServerEndsWithAMessageWhileTheWindowsKeepPainting) {
    Relay silent(s_server->port(), Relay::Mode::Silent);
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = std::make_unique<TFincident>(context(folder, silent.port()));
    // The hook shortens both timeouts to 800 ms before initForm connects.
    w->onDataModuleCreated = [](TFDM_QN7Zelvanni& dm) {
        dm.CDBConnection.SetConnectTimeout(std::chrono::milliseconds(800));
        dm.CDBConnection.SetReadTimeout(std::chrono::milliseconds(800));
    };
    int ticks = 0;
    // Ticks every 50 ms count only while the event loop runs. At least five during the wait show
    // loading did not block it.
    QTimer painter;
    QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
    painter.start(50);
    QElapsedTimer clock;
    clock.start();
    try {
        // A silent server must make initForm throw, with the timeout in the message; reaching the
        // next line means it opened.
        w->initForm(folder.assDefault());
        ADD_FAILURE() << "a silent server must not open";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("800 millisecondi")))
            << e.what();
    }
    // A generous bound: the test only needs the wait to end, not a precise time.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GE(ticks, 5); // the event loop ran all the while
}

// The Stall relay passes the status line and a few stream bytes, then nothing. The read timeout
// fires mid-answer, and loading reports it in the panel instead of throwing.
TEST_F(InterventionsWindow, answerStoppingMidwayEndsInThePanelAfterTheTimeOut) {
    Relay stall(s_server->port(), Relay::Mode::Stall);
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = std::make_unique<TFincident>(context(folder, stall.port()));
    w->onDataModuleCreated = [](TFDM_QN7Zelvanni& dm) {
        // Only the read timeout is shortened: the connection itself succeeds through the relay.
        dm.CDBConnection.SetReadTimeout(std::chrono::milliseconds(800));
    };
    w->initForm(folder.assDefault());
    EXPECT_TRUE(control<QTableView>(*w, "DBGrid")->isHidden());
    EXPECT_TRUE(control<Kit::TXZRKPanel>(*w, "pGrid")
                    ->Caption()
                    .contains(QStringLiteral("800 millisecondi")))
        << control<Kit::TXZRKPanel>(*w, "pGrid")->Caption().toStdString();
    w->reject(); // closing a link that no longer answers is not the user's problem
    // Rejecting releases the data module even though its link no longer answers.
    EXPECT_EQ(w->dataModule(), nullptr);
}

TEST_F(InterventionsWindow, linkDroppedMidAnswerEndsInThePanel) {
    // The Cut relay closes both links 20 bytes past the first STREAMREADY, in the middle of a
    // stream.
    Relay cut(s_server->port(), Relay::Mode::Cut);
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    auto w = open(folder, cut.port());
    EXPECT_TRUE(control<QTableView>(*w, "DBGrid")->isHidden());
    EXPECT_FALSE(control<Kit::TXZRKPanel>(*w, "pGrid")->Caption().isEmpty());
    // A non-empty caption different from the no-rows text means the panel shows an error.
    EXPECT_NE(control<Kit::TXZRKPanel>(*w, "pGrid")->Caption(),
              QStringLiteral("Nessun Intervento Trovato"));
    w->reject();
    EXPECT_EQ(w->dataModule(), nullptr);
}

} // namespace

namespace {

// The demo program folder, its cloud database script and the demo database agree: the demo
// company's interventions appear.
TEST_F(InterventionsWindow, demoProgramFolderShowsTheDemoCompanysInterventions) {
    // The demo folder's server settings must match the host and port its cloud database script
    // passes.
    const QString demo = QString::fromStdString(sourceFile("demo"));
    const ServerConfig servers = ServerConfig::load(demo);
    QFile script(QDir(demo).filePath(QStringLiteral("servers/clouddb.sh")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // Captures the host and port from the script's command line.
    const auto port = QRegularExpression(QStringLiteral("--host (\\S+) --port (\\d+)"))
                          .match(QString::fromUtf8(script.readAll()));
    ASSERT_TRUE(port.hasMatch());
    EXPECT_EQ(servers.cloudDbHost, port.captured(1));
    EXPECT_EQ(servers.cloudDbPort, port.captured(2).toInt());
    // The demo asks for TLS, trusting the authority its script makes in the run folder.
    EXPECT_TRUE(servers.cloudDbTls);
    EXPECT_EQ(servers.cloudDbCaFile, QDir(demo).filePath(QStringLiteral("tls/ca.crt")));

    // The demo database on a free port, over TLS with a certificate of an authority made
    // here as the demo makes its own, read for the demo folder's company.
    ServerTest::TempDir tls;
    // Makes a certificate authority in the temporary "ca" folder and a server certificate and key
    // with the "clouddb" prefix. A non-zero exit fails the test.
    const std::string make = sourceFile("scripts/make-tls-cert.sh") + " " +
                             (tls.path() / "ca").string() + " " + (tls.path() / "clouddb").string();
    ASSERT_EQ(std::system(make.c_str()), 0);
    // The demo schema and data are served over TLS with the certificate just made.
    FixtureServer demoServer({"server/demo/schema.sql", "server/demo/data.sql"},
                             {"--tls-cert", (tls.path() / "clouddb.crt").string(), "--tls-key",
                              (tls.path() / "clouddb.key").string()});
    // The program folder gets the demo's company-data file, or an empty one if it cannot be read.
    ProgramFolder folder(QString::fromUtf8([&] {
        QFile f(QDir(demo).filePath(QStringLiteral("AssDefault.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }()));
    InterventionsContext c = context(folder, demoServer.port());
    // TLS comes from the demo's settings, but trust goes to the authority made here, whose
    // certificate signed the server's.
    c.servers.cloudDbTls = servers.cloudDbTls;
    c.servers.cloudDbCaFile = QString::fromStdString((tls.path() / "ca" / "ca.crt").string());
    auto w = std::make_unique<TFincident>(c);
    w->initForm(folder.assDefault());
    ASSERT_FALSE(control<QTableView>(*w, "DBGrid")->isHidden())
        << control<Kit::TXZRKPanel>(*w, "pGrid")->Caption().toStdString();
    // The demo company must have at least ten interventions in the demo data.
    EXPECT_GE(control<QTableView>(*w, "DBGrid")->model()->rowCount(), 10);
}

} // namespace
