// Renders every window of the program, offscreen, on a program folder into PNG files:
//   hz_screenshot <program folder> <output folder>
//                 [<clouddb-server> <schema.sql> <data.sql> [<tls-cert> <tls-key>]]
// Each window is reached the way a user reaches it (a click on the main window, a double click
// on a grid row), filled through its own code and grabbed while it is shown. Nothing is opened
// or sent: the shell, message boxes and file dialogs only record. With the server arguments the
// interventions window reads its rows from a reference server started on a free port, over TLS
// with the certificate and key when they are given (as the program folder's Server.ini asks).
#include "ActiveInterventionNotice.h"
#include "Application.h"
#include "AttachmentsPanel.h"
#include "CloudActiveInterventions.h"
#include "CurlHandle.h"
#include "DesktopForms.h"
#include "Diagnostics.h"
#include "DiagnosticsWindow.h"
#include "FindControl.h"
#include "FrameworkForms.h"
#include "MailWire.h"
#include "Outbox.h"
#include "OutboxWindow.h"
#include "ScreenCapture.h"
#include "ScreenshotPreview.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "SmtpDelivery.h"
#include "Startup.h"
#include "TFSend_Incident.h"
#include "TFSend_Mail.h"
#include "TFincident.h"
#include "TForm1.h"
#include "TKCustomEdit.h"
#include "TrayIcon.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace HelpZelvanni;

QString local(const char* arg) {
    return QString::fromLocal8Bit(arg);
}

class Shooter {
public:
    explicit Shooter(QString outFolder) : m_out(std::move(outFolder)) {}

    void save(QWidget* window, const QString& name) {
        QApplication::processEvents();
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        if (withTitleBar(window).save(path)) {
            std::printf("%s\n", qPrintable(path));
        } else {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            ++m_failures;
        }
    }

    // Runs `open`, which shows a modal window; once it is up `act` works on it and the window is
    // closed. A window that never came counts as a failure.
    void modal(const QString& what, const std::function<void()>& open,
               const std::function<void(QDialog*)>& act) {
        QWidget* const before = QApplication::activeModalWidget();
        bool seen = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == before || seen)
                return;
            seen = true;
            poll.stop();
            QApplication::processEvents();
            act(dialog);
            dialog->reject();
        });
        poll.start();
        open();
        if (!seen) {
            std::fprintf(stderr, "%s: the window did not open\n", qPrintable(what));
            ++m_failures;
        }
    }

    void fail(const QString& why) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        ++m_failures;
    }
    int failures() const { return m_failures; }

private:
    // The offscreen platform has no window manager: a plain title bar carrying the window's own
    // caption is drawn above the client area, as a user would see it.
    static QPixmap withTitleBar(QWidget* window) {
        // In device pixels, so a run at another display scale keeps its resolution.
        QPixmap client = window->grab();
        client.setDevicePixelRatio(1.0);
        const int bar = 26;
        QPixmap framed(client.width(), client.height() + bar);
        framed.fill(QColor(0x3c, 0x4a, 0x5c));
        QPainter painter(&framed);
        painter.drawPixmap(0, bar, client);
        QFont font = window->font();
        font.setPixelSize(13);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        const QRect text(8, 0, client.width() - 16, bar);
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetrics(font).elidedText(window->windowTitle(), Qt::ElideRight, text.width()));
        return framed;
    }

    QString m_out;
    int m_failures = 0;
};

// The reference server on a fresh database in `dbFolder`, on a port of its choice.
class CloudServer {
public:
    bool start(const QString& program, const QStringList& scripts, const QString& dbFolder,
               const QStringList& extra) {
        QStringList args = {QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                            QDir(dbFolder).filePath(QStringLiteral("demo.sqlite")),
                            // As the demo's server: the next activities' months in Italian.
                            QStringLiteral("--language"), QStringLiteral("italiano")};
        for (const QString& script : scripts)
            args << QStringLiteral("--init-sql") << script;
        args << extra;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, args);
        if (!m_process.waitForStarted(5000))
            return false;
        while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("LISTENING ")) {
                m_port = line.mid(10).toInt();
                return m_port > 0;
            }
            if (m_process.state() == QProcess::NotRunning)
                break;
        }
        return false;
    }
    int port() const { return m_port; }
    ~CloudServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
        }
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// A mail server that greets and answers EHLO but offers no STARTTLS, so that a send fails as it
// does against a server set up without encryption. Serves one client on a thread of its own
// while the send blocks; the port asked for when it is free, any other otherwise.
class MailServerWithoutTls {
public:
    explicit MailServerWithoutTls(int wantedPort) {
        std::promise<int> bound;
        std::future<int> port = bound.get_future();
        m_thread = std::thread(
            [wantedPort, bound = std::move(bound)]() mutable { serve(wantedPort, bound); });
        m_port = port.get();
    }
    ~MailServerWithoutTls() { m_thread.join(); }
    MailServerWithoutTls(const MailServerWithoutTls&) = delete;
    MailServerWithoutTls& operator=(const MailServerWithoutTls&) = delete;
    int port() const { return m_port; }

private:
    static void serve(int wantedPort, std::promise<int>& bound) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(wantedPort)))
            server.listen(QHostAddress::LocalHost, 0);
        bound.set_value(server.serverPort());
        if (!server.waitForNewConnection(10000))
            return;
        const std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        const auto say = [&](const char* text) {
            client->write(text);
            client->waitForBytesWritten(2000);
        };
        const auto hear = [&] {
            while (!client->canReadLine() && client->waitForReadyRead(5000)) {
            }
            return client->readLine();
        };
        say("220 mail.zelvanni.example ESMTP\r\n");
        if (hear().startsWith("EHLO"))
            say("250-mail.zelvanni.example\r\n250-SIZE 10485760\r\n250 AUTH PLAIN LOGIN\r\n");
        if (hear().startsWith("QUIT"))
            say("221 2.0.0 Bye\r\n");
        client->waitForDisconnected(2000);
    }

    std::thread m_thread;
    int m_port = 0;
};

} // namespace

int main(int argc, char** argv) {
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));
    if (argc != 3 && argc != 6 && argc != 8) {
        std::fprintf(stderr, "usage: hz_screenshot <program folder> <output folder> "
                             "[<clouddb-server> <schema.sql> <data.sql> [<tls-cert> <tls-key>]]\n");
        return 2;
    }
    Kit::Startup startup;
    startup.run();

    const QString folder = QDir(local(argv[1])).absolutePath();
    Shooter shots(QDir(local(argv[2])).absolutePath());
    ServerConfig servers = ServerConfig::load(folder);
    CloudServer cloud;
    if (argc >= 6) {
        QStringList tls;
        if (argc == 8)
            tls = {QStringLiteral("--tls-cert"), local(argv[6]), QStringLiteral("--tls-key"),
                   local(argv[7])};
        if (!cloud.start(local(argv[3]), {local(argv[4]), local(argv[5])}, folder, tls)) {
            std::fprintf(stderr, "the cloud database server did not start\n");
            return 1;
        }
        servers.cloudDbHost = QStringLiteral("127.0.0.1");
        servers.cloudDbPort = cloud.port();
    }

    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    // As in the program, the forms offer "Cattura schermata"; nothing is grabbed here.
    DesktopScreenCapture capture;
    Services services{&messages, &shell, &files};
    services.screenCapture = &capture;
    DesktopForms forms(folder, servers, services);
    forms.setInterventions([&](QWidget* parent, const QString& maininipath) {
        showInterventions(parent, maininipath, InterventionsContext{folder, servers, services});
    });

    // Two requests the mail server did not accept: the main window counts them and "Richieste in
    // uscita" lists them.
    {
        const Outbox outbox(folder);
        const QDateTime when(QDate(2026, 12, 10), QTime(9, 12));
        // The last errors as a failed delivery writes them.
        const Curl::Target mail{
            Curl::Target::Service::Mail, servers.smtpHost, servers.smtpPort, {}, 0};
        Curl::Target refused = mail;
        refused.lastReply = 535;
        const struct {
            const char* subject;
            int attempts;
            QString error;
        } queued[] = {
            {"Zelvanni S.r.l. Help-Desk, richiesta: Stampante ferma", 4,
             Curl::errorText(CURLE_OPERATION_TIMEDOUT,
                             "Failed to connect to smtp.zelvanni.example port 587 after 10001 "
                             "ms: Timeout was reached",
                             mail)},
            {"Zelvanni S.r.l. Help-Desk, richiesta: Posta non arriva", 7,
             Curl::errorText(CURLE_LOGIN_DENIED, "", refused) + QStringLiteral(" (535)")},
        };
        int n = 0;
        for (const auto& q : queued) {
            SmtpMessage m;
            m.fromAddress = servers.helpDeskMailbox;
            m.to = servers.helpDeskMailbox;
            m.replyTo = QStringLiteral("mario.rossi@cliente.example");
            m.subject = QString::fromUtf8(q.subject);
            m.body = QStringLiteral("Descrizione Problema:\r\n");
            const QDateTime created = when.addSecs(qint64{3600} * n);
            outbox.put(QStringLiteral("demo-%1").arg(++n), renderMail(m, created), created,
                       q.attempts, q.error);
        }
    }

    {
        TForm1 form1(folder, servers, services, forms);
        form1.show();
        form1.FormActivate();
        form1.showWaitingRequests(static_cast<int>(Outbox(folder).entries().size()));
        // HZ_SHOT_MAIN_ONLY=<name>: only the main window, as a run at another display scale.
        if (const QString only = qEnvironmentVariable("HZ_SHOT_MAIN_ONLY"); !only.isEmpty()) {
            shots.save(&form1, only);
            return shots.failures() == 0 ? 0 : 1;
        }
        shots.save(&form1, QStringLiteral("main-window"));

        // "Anteprima schermata" on a picture of the main window, the company's name blacked out.
        {
            ScreenshotPreview preview(form1.grab().toImage(), &form1);
            preview.addBlackOut(QRect(60, 8, 330, 50));
            preview.resize(760, 560);
            preview.show();
            shots.save(&preview, QStringLiteral("screenshot-preview"));
        }

        // "Richieste in uscita" with the two requests queued above.
        {
            OutboxWindow window(folder, services, desktopOutboxChoices(), {}, &form1);
            window.show();
            shots.save(&window, QStringLiteral("outbox"));
        }

        // "Config.": the company-data form as the main window loads it from AssDefault.ini.
        shots.modal(
            QStringLiteral("company data"), [&] { control<QToolButton>(form1, "SB_T4")->click(); },
            [&](QDialog* form) { shots.save(form, QStringLiteral("company-data")); });

        // A software category button, with a request being written and a file attached.
        const QString attachment =
            QDir(folder).filePath(QStringLiteral("Documenti/Informativa GDPR.txt"));
        shots.modal(
            QStringLiteral("software request"),
            [&] { control<QToolButton>(form1, "SB_S", 0)->click(); },
            [&](QDialog* dialog) {
                auto* form = static_cast<TFSend_Mail*>(dialog);
                control<Kit::TKEdit>(*form, "KEdit6")
                    ->setText(QStringLiteral("Il gestionale non stampa le fatture"));
                control<QPlainTextEdit>(*form, "Memo3")
                    ->setPlainText(
                        QStringLiteral("Da stamattina la stampa delle fatture si blocca con un "
                                       "errore di connessione al database.\nSuccede su tutte le "
                                       "postazioni dell'amministrazione."));
                files.answers.push_back(attachment);
                control<AttachmentsPanel>(*form, "XPAllegati")->SBAllegatoClick();
                shots.save(form, QStringLiteral("request-software"));
            });

        // A hardware request for a reference picked in the main window's box.
        control<QComboBox>(form1, "ComboBox1")->setCurrentText(QStringLiteral("PC-AMM02"));
        shots.modal(
            QStringLiteral("hardware request"),
            [&] { control<QToolButton>(form1, "SBRicerca")->click(); },
            [&](QDialog* dialog) {
                auto* form = static_cast<TFSend_Mail*>(dialog);
                control<Kit::TKEdit>(*form, "KEdit6")
                    ->setText(QStringLiteral("Il PC non si accende"));
                control<QPlainTextEdit>(*form, "Memo3")
                    ->setPlainText(QStringLiteral(
                        "Il PC non si accende più dopo l'aggiornamento di ieri sera."));
                shots.save(form, QStringLiteral("request-hardware"));
            });

        // The offer window behind the hidden "Preventivo" button.
        shots.modal(
            QStringLiteral("offer"), [&] { control<QToolButton>(form1, "SB_T7")->click(); },
            [&](QDialog* form) { shots.save(form, QStringLiteral("offer")); });

        // A request for a category an active intervention already names: the notice comes from
        // the reference server while the form is open.
        if (argc >= 6) {
            CloudActiveInterventions active(InterventionsContext{folder, servers, services});
            Services withNotice = services;
            withNotice.activeInterventions = &active;
            TFSend_Mail form(folder, servers, withNotice, &form1);
            form.initform(21, QStringLiteral("Gestionale"), QStringLiteral("GESTIONALE"), QString(),
                          QStringLiteral("helpdesk@zelvanni.example"), QStringLiteral("RA"));
            form.show();
            const auto* notice = form.findChild<ActiveInterventionNotice*>();
            for (QDeadlineTimer limit(10000);
                 notice && !notice->isVisible() && !limit.hasExpired();)
                QApplication::processEvents(QEventLoop::AllEvents, 50);
            if (notice && notice->isVisible())
                shots.save(&form, QStringLiteral("request-notice"));
            else
                shots.fail(QStringLiteral("request notice: no notice came"));
        }

        // The interventions window and, from a double click on its first row, the
        // communication form.
        if (argc >= 6) {
            shots.modal(
                QStringLiteral("interventions"),
                [&] { control<QToolButton>(form1, "SB_T8")->click(); },
                [&](QDialog* dialog) {
                    auto* window = static_cast<TFincident*>(dialog);
                    shots.save(window, QStringLiteral("interventions"));
                    const QModelIndex first =
                        control<QTableView>(*window, "DBGrid")->model()
                            ? control<QTableView>(*window, "DBGrid")->model()->index(0, 0)
                            : QModelIndex();
                    if (!first.isValid()) {
                        shots.fail(QStringLiteral("interventions: the grid has no rows"));
                        return;
                    }
                    control<QTableView>(*window, "DBGrid")->setCurrentIndex(first);
                    shots.modal(
                        QStringLiteral("communication"),
                        [&] { emit control<QTableView>(*window, "DBGrid")->doubleClicked(first); },
                        [&](QDialog* sub) {
                            auto* form = static_cast<TFSend_Incident*>(sub);
                            control<Kit::TKEdit>(*form, "KEdit6")
                                ->setText(QStringLiteral("Sollecito intervento"));
                            control<QPlainTextEdit>(*form, "Memo3")
                                ->setPlainText(
                                    QStringLiteral("Potete indicarci quando passerà il tecnico?"));
                            shots.save(form, QStringLiteral("communication"));
                        });
                });
        }

        // "Diagnostica" after a send that failed: a mail server without STARTTLS on the port of
        // Server.ini, then what the cloud links above said.
        {
            const MailServerWithoutTls mailServer(servers.smtpPort);
            rSMTP smtp = newSmtpSettings(servers);
            smtp.Porta = mailServer.port();
            SmtpMessage m;
            m.fromAddress = servers.helpDeskMailbox;
            m.to = servers.helpDeskMailbox;
            m.subject = QStringLiteral("Zelvanni S.r.l. Help-Desk, richiesta: Stampante ferma");
            m.body = QStringLiteral("Descrizione Problema:\r\n");
            if (sendMail(renderMail(m, QDateTime::currentDateTime()), smtp, nullptr).isEmpty())
                shots.fail(QStringLiteral("diagnostics: the send did not fail"));
            DiagnosticsWindow window({programRelease(), folder, servers}, Diagnostics::run(),
                                     services, &form1);
            window.show();
            shots.save(&window, QStringLiteral("diagnostics"));
        }
    }

    // The kit's calendar, as a date edit opens it.
    {
        QWidget host;
        host.resize(200, 40);
        host.show();
        QDate date(2021, 11, 10);
        shots.modal(
            QStringLiteral("calendar"), [&] { Kit::TfkdlgData::Esegui(&host, date); },
            [&](QDialog* form) { shots.save(form, QStringLiteral("calendar")); });
    }

    startup.finalise();
    // A message box the user would have seen on the way is worth knowing about.
    for (const QString& text : messages.shown)
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return shots.failures() == 0 ? 0 : 1;
}
