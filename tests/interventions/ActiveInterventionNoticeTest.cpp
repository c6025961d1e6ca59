// The request form's notice of an active intervention, looked up in the background on the
// reference server: which interventions name a reference or category, the notice and its way
// into the communication form, and a form that stays usable when the server is absent or silent.
#include "FindControl.h"
#include "InterventionsTestSupport.h"

#include "ActiveInterventionNotice.h"
#include "CloudActiveInterventions.h"
#include "TFSend_Incident.h"
#include "TFSend_Mail.h"
#include "TKCustomEdit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>

using namespace HelpZelvanni;
using namespace InterventionsTest;

namespace {

ActiveIntervention intervention(const char* number, const char* title, const char* description,
                                const char* project) {
    ActiveIntervention i;
    i.number = QString::fromUtf8(number);
    i.title = QString::fromUtf8(title);
    i.description = QString::fromUtf8(description);
    i.project = QString::fromUtf8(project);
    return i;
}

TEST(FindNamingIntervention, matchesWholeWordsInTitleDescriptionOrProject) {
    const std::vector<ActiveIntervention> list = {
        intervention("9", "Rete lenta", "Il PC-012 non va", ""),
        intervention("8", "Blocco account", "", "Sede di Trento\nPC-01"),
        intervention("7", "Stampante guasta", "", ""),
    };
    struct Case {
        const char* reference;
        const char* category;
        const char* expected; // number, or "" for none
    };
    const Case cases[] = {
        {"PC-01", "", "8"},     // in the project data, not inside "PC-012"
        {"pc-012", "", "9"},    // case aside
        {"", "STAMPANTE", "7"}, // the category's word in the title
        {"", "STAMPANTI", ""},  // another word
        {"", "Stamp", ""},      // part of a word names nothing
        {"X-1", "rete", "9"},   // either needle
        {"", "", ""},           // nothing to look for
        {"  ", "  ", ""},       {"Blocco account", "", "8"},
    };
    for (const Case& c : cases) {
        const auto found = findNamingIntervention(list, QString::fromUtf8(c.reference),
                                                  QString::fromUtf8(c.category));
        EXPECT_EQ(found ? found->number : QString(), QString::fromUtf8(c.expected))
            << c.reference << " / " << c.category;
    }
}

class RequestNotice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new FixtureServer; }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }

    // A shown request form for `reference` and `category` of a company with `vat`, whose
    // notice asks the cloud database on `port`.
    std::unique_ptr<TFSend_Mail> open(const QString& vat, int port, const QString& reference,
                                      const QString& category) {
        m_folder = std::make_unique<ProgramFolder>(vat.isNull() ? QString() : companyFile(vat));
        InterventionsContext c;
        c.programFolder = m_folder->path();
        c.servers.cloudDbHost = QStringLiteral("127.0.0.1");
        c.servers.cloudDbPort = port;
        c.services = Services{&m_messages, &m_shell, &m_files};
        m_source = std::make_unique<CloudActiveInterventions>(c);
        m_source->connectTimeout = std::chrono::milliseconds(2000);
        m_source->readTimeout = std::chrono::milliseconds(2000);
        Services services = c.services;
        services.activeInterventions = m_source.get();
        auto form = std::make_unique<TFSend_Mail>(m_folder->path(), c.servers, services);
        m_spy =
            std::make_unique<QSignalSpy>(notice(*form), &ActiveInterventionNotice::lookUpFinished);
        form->initform(52, QStringLiteral("Stampanti"), category, reference,
                       QStringLiteral("help@zelvanni.example"), QStringLiteral("RA"));
        form->show();
        return form;
    }
    static ActiveInterventionNotice* notice(const TFSend_Mail& form) {
        return control<ActiveInterventionNotice>(form, "ActiveInterventionNotice");
    }
    // Waits for the look-up's end; false when it did not come within `ms`.
    bool finished(int ms = 10000) { return m_spy->count() > 0 || m_spy->wait(ms); }

    static inline FixtureServer* s_server = nullptr;
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<CloudActiveInterventions> m_source;
    std::unique_ptr<QSignalSpy> m_spy;
    RecordingMessages m_messages;
    RecordingShell m_shell;
    ScriptedFileDialog m_files;
};

TEST_F(RequestNotice, aMatchShowsTheInterventionAndApriOpensItsCommunication) {
    auto form = open(QStringLiteral("11111111111"), s_server->port(), QString(),
                     QStringLiteral("STAMPANTE"));
    EXPECT_FALSE(notice(*form)->isVisible()); // nothing before the answer
    ASSERT_TRUE(finished());
    ASSERT_TRUE(notice(*form)->isVisible());
    EXPECT_EQ(control<QLabel>(*form, "LAvvisoIntervento")->text(),
              QStringLiteral("Per questo riferimento c'è già un intervento attivo: #101 "
                             "Stampante guasta"));
    // The notice sits above the form's fields.
    EXPECT_LT(notice(*form)->geometry().bottom(),
              control<QWidget>(*form, "PanelTitolo")->geometry().top());

    QString shownNumber, shownProject;
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 100 && !shownNumber.size(); ++i) {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                d && d != form.get()) {
                shownNumber = control<Kit::TKEdit>(*d, "Edit1")->text();
                shownProject = control<QPlainTextEdit>(*d, "Memo2")->toPlainText();
                d->reject();
                return;
            }
            QTest::qWait(20);
        }
    });
    control<QPushButton>(*form, "BApriIntervento")->click();
    EXPECT_EQ(shownNumber, QStringLiteral("101"));
    EXPECT_EQ(shownProject, QStringLiteral("Progetto Uno\nSede Due"));
}

TEST_F(RequestNotice, nothingIsShownWithoutAMatchOrACompanyCode) {
    struct Case {
        QString vat;
        QString reference;
        QString category;
        bool looksUp;
    };
    const Case cases[] = {
        {QStringLiteral("11111111111"), QStringLiteral("NAS-7"), QStringLiteral("NAS"), true},
        // The only match is closed: not active.
        {QStringLiteral("33333333333"), QString(), QStringLiteral("chiuso"), true},
        {QString(), QString(), QStringLiteral("STAMPANTE"), false},
        {QStringLiteral("11111111111"), QString(), QString(), false},
    };
    for (const Case& c : cases) {
        auto form = open(c.vat, s_server->port(), c.reference, c.category);
        EXPECT_EQ(finished(c.looksUp ? 10000 : 500), c.looksUp) << c.category.toStdString();
        EXPECT_FALSE(notice(*form)->isVisible()) << c.category.toStdString();
    }
}

TEST_F(RequestNotice, anAbsentServerLeavesTheFormAsItIs) {
    int closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    QElapsedTimer clock;
    clock.start();
    auto form =
        open(QStringLiteral("11111111111"), closedPort, QString(), QStringLiteral("STAMPANTE"));
    EXPECT_LT(clock.elapsed(), 1000); // the form did not wait for the server
    ASSERT_TRUE(finished());
    EXPECT_FALSE(notice(*form)->isVisible());
    EXPECT_TRUE(m_messages.shown.isEmpty());
}

TEST_F(RequestNotice, aSilentServerNeverDelaysTheFormNorShowsTheNotice) {
    Relay silent(s_server->port(), Relay::Mode::Silent);
    QElapsedTimer clock;
    clock.start();
    auto form =
        open(QStringLiteral("11111111111"), silent.port(), QString(), QStringLiteral("STAMPANTE"));
    EXPECT_LT(clock.elapsed(), 1000);
    // The user types while the look-up waits.
    auto* title = control<Kit::TKEdit>(*form, "KEdit6");
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("Carta"));
    EXPECT_EQ(title->text(), QStringLiteral("Carta"));
    EXPECT_FALSE(finished(1000));
    EXPECT_FALSE(notice(*form)->isVisible());
    EXPECT_LT(clock.elapsed(), 1800);
    // The form closes while its look-up still waits; the late answer finds no form.
    form.reset();
    QTest::qWait(2500);
    EXPECT_TRUE(m_messages.shown.isEmpty());
}

// The program's end while a request form's look-up waits for a silent server: the look-up is
// left behind and the process ends at once, instead of after the look-up's time-outs. The
// test runs itself as the program, with the program's own time-outs.
const char* const kExitChildPort = "HZ_LOOKUP_EXIT_PORT";
const char* const kClosedMarker = "HZ-FORM-CLOSED";

TEST(ProgramEnd, childOpensAFormWhoseLookUpWaitsThenEnds) {
    if (!qEnvironmentVariableIsSet(kExitChildPort))
        GTEST_SKIP() << "the program run by ProgramEnd.doesNotWaitForALookUpOfASilentServer";
    ProgramFolder folder(companyFile(QStringLiteral("11111111111")));
    InterventionsContext c;
    c.programFolder = folder.path();
    c.servers.cloudDbHost = QStringLiteral("127.0.0.1");
    c.servers.cloudDbPort = qEnvironmentVariableIntValue(kExitChildPort);
    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    c.services = Services{&messages, &shell, &files};
    CloudActiveInterventions source(c);
    Services services = c.services;
    services.activeInterventions = &source;
    {
        TFSend_Mail form(folder.path(), c.servers, services);
        form.initform(52, QStringLiteral("Stampanti"), QStringLiteral("STAMPANTE"), QString(),
                      QStringLiteral("help@zelvanni.example"), QStringLiteral("RA"));
        form.show();
        QTest::qWait(300); // the look-up has connected and waits for the greeting
    }
    std::printf("%s\n", kClosedMarker);
    std::fflush(stdout);
}

TEST(ProgramEnd, doesNotWaitForALookUpOfASilentServer) {
    // Accepts the look-up's connection and never says a word.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held.push_back(s);
    });

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kExitChildPort), QString::number(silent.serverPort()));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer sinceClosed;
    QByteArray output;
    QObject::connect(&program, &QProcess::readyReadStandardOutput, [&] {
        output += program.readAllStandardOutput();
        if (!sinceClosed.isValid() && output.contains(kClosedMarker))
            sinceClosed.start();
    });
    program.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ProgramEnd.childOpensAFormWhoseLookUpWaitsThenEnds")});
    ASSERT_TRUE(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 30000);
    output += program.readAllStandardOutput();
    ASSERT_TRUE(sinceClosed.isValid()) << output.toStdString();
    const qint64 ending = sinceClosed.elapsed();
    std::printf("program ended %lld ms after its form closed\n", static_cast<long long>(ending));
    EXPECT_EQ(held.size(), 1U) << "the look-up did not reach the server";
    EXPECT_LT(ending, 1000);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
}

} // namespace
