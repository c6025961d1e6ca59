// Help_Zelvanni: the help desk's client. The program folder is the working directory.
#include "Application.h"
#include "CategoryGrid.h"
#include "CloudActiveInterventions.h"
#include "DesktopForms.h"
#include "DiagnosticsWindow.h"
#include "FlushCommand.h"
#include "FocusRing.h"
#include "MainWindowUpdate.h"
#include "OutboxDelivery.h"
#include "OutboxWindow.h"
#include "ScreenCapture.h"
#include "ScreenFit.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "Startup.h"
#include "TFincident.h"
#include "TForm1.h"
#include "TrayIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <optional>

int main(int argc, char** argv) {
    // A scheduled task sends the outbox without a display.
    if (HelpZelvanni::isWindowlessCommand(argc, argv)) {
        QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        return HelpZelvanni::runWindowless(argc, argv, QDir::currentPath(), out);
    }
    // First: it overlaps the connection to the display.
    Kit::WarmUp warmUp(HelpZelvanni::CategoryGrid::preloadArtwork);
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));

    // The framework's process-wide settings (dates, kit look, floating point) come before any
    // window; they are finalised in reverse order after the message loop.
    Kit::Startup startup;
    startup.run();
    HelpZelvanni::FocusRing focusRing;
    HelpZelvanni::ScreenFit screenFit;

    const QString programFolder = QDir::currentPath();
    const HelpZelvanni::ServerConfig servers = HelpZelvanni::ServerConfig::load(programFolder);
    HelpZelvanni::Services services = HelpZelvanni::desktopServices();
    HelpZelvanni::DesktopScreenCapture screenCapture;
    services.screenCapture = &screenCapture;
    HelpZelvanni::CloudActiveInterventions activeInterventions(
        HelpZelvanni::InterventionsContext{programFolder, servers, services});
    services.activeInterventions = &activeInterventions;
    HelpZelvanni::DesktopForms forms(programFolder, servers, services);
    forms.setInterventions([&](QWidget* parent, const QString& maininipath) {
        HelpZelvanni::showInterventions(
            parent, maininipath,
            HelpZelvanni::InterventionsContext{programFolder, servers, services});
    });

    int rc = 0;
    {
        HelpZelvanni::TForm1 form1(programFolder, servers, services, forms);
        const auto openDiagnostics = [&](QWidget* parent) {
            HelpZelvanni::DiagnosticsWindow window(
                {HelpZelvanni::programRelease(), programFolder, servers},
                HelpZelvanni::Diagnostics::run(), services, parent);
            window.exec();
        };
        form1.setDiagnosticsOpener([&] { openDiagnostics(&form1); });
        // Queued requests go in the background once the update pass is done, then again after
        // growing pauses while any wait.
        HelpZelvanni::OutboxScheduler outbox(programFolder, HelpZelvanni::newSmtpSettings(servers));
        HelpZelvanni::installUpdatePass(form1, [&outbox] { outbox.start(); });
        form1.showWaitingRequests(outbox.waiting());
        QObject::connect(&outbox, &HelpZelvanni::OutboxScheduler::waitingChanged, &form1,
                         [&form1](int waiting) { form1.showWaitingRequests(waiting); });
        // The waiting-count link and the tray open the same window.
        const auto openOutbox = [&] {
            HelpZelvanni::OutboxWindow window(
                programFolder, services, HelpZelvanni::desktopOutboxChoices(),
                [&outbox] { outbox.flushNow(); }, &form1);
            window.setDiagnosticsOpener([&] { openDiagnostics(&window); });
            QObject::connect(&outbox, &HelpZelvanni::OutboxScheduler::waitingChanged, &window,
                             &HelpZelvanni::OutboxWindow::refresh);
            window.exec();
        };
        form1.setWaitingRequestsOpener(openOutbox);
        // The tray asks the desktop for its tray area: it comes once the window is on screen,
        // before the start-up pass (queued first, so it runs first).
        std::optional<HelpZelvanni::TrayIcon> tray;
        QTimer::singleShot(0, &form1, [&tray, &form1, openOutbox] {
            tray.emplace(HelpZelvanni::TrayIcon::Actions{[&form1] {
                                                             form1.showNormal();
                                                             form1.raise();
                                                             form1.activateWindow();
                                                         },
                                                         [&form1] { form1.openInterventions(); },
                                                         openOutbox,
                                                         [&form1] { form1.requestEnd(); }},
                         HelpZelvanni::SystemIdentity::current);
        });
        form1.show();
        rc = app.exec();
    }
    startup.finalise();
    return rc;
}
