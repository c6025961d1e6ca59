// Help_Zelvanni: the help desk's client. The program folder is the working directory.
#include "Application.h"
#include "CloudActiveInterventions.h"
#include "DesktopForms.h"
#include "MainWindowUpdate.h"
#include "ScreenCapture.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "Startup.h"
#include "TFincident.h"
#include "TForm1.h"
#include "TrayIcon.h"

#include <QDir>

int main(int argc, char** argv) {
    Kit::FontWarmUp fonts; // first: it overlaps the connection to the display
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));

    // The framework's process-wide settings (dates, kit look, floating point) come before any
    // window; they are finalised in reverse order after the message loop.
    Kit::Startup startup;
    startup.run();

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
        HelpZelvanni::installUpdatePass(form1);
        HelpZelvanni::TrayIcon tray({[&form1] {
                                         form1.showNormal();
                                         form1.raise();
                                         form1.activateWindow();
                                     },
                                     [&form1] { form1.openInterventions(); },
                                     [&form1] { form1.requestEnd(); }},
                                    HelpZelvanni::SystemIdentity::current);
        form1.show();
        rc = app.exec();
    }
    startup.finalise();
    return rc;
}
