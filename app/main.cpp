// Help_Zelvanni: the help desk's client. The program folder is the working directory.
#include "Application.h"
#include "DesktopForms.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "TForm1.h"

#include <QDir>

int main(int argc, char** argv) {
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));

    const QString programFolder = QDir::currentPath();
    const HelpZelvanni::ServerConfig servers = HelpZelvanni::ServerConfig::load(programFolder);
    const HelpZelvanni::Services services = HelpZelvanni::desktopServices();
    HelpZelvanni::DesktopForms forms(programFolder, servers, services);
    HelpZelvanni::TForm1 form1(programFolder, servers, services, forms);
    form1.show();
    return app.exec();
}
