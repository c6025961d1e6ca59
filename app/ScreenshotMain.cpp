// Renders the main window, after its activation pass on a program folder, into a PNG file:
//   hz_screenshot <program folder> <output.png>
// Nothing is opened or sent: the shell, message boxes and the other windows only record.
#include "Application.h"
#include "Forms.h"
#include "Seams.h"
#include "ServerConfig.h"
#include "TForm1.h"

#include <QDir>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv) {
    Kit::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Help_Zelvanni"));
    if (argc != 3) {
        std::fprintf(stderr, "usage: hz_screenshot <program folder> <output.png>\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    HelpZelvanni::RecordingMessages messages;
    HelpZelvanni::RecordingShell shell;
    HelpZelvanni::ScriptedFileDialog files;
    HelpZelvanni::RecordingForms forms;
    HelpZelvanni::TForm1 form1(folder, HelpZelvanni::ServerConfig::load(folder),
                               HelpZelvanni::Services{&messages, &shell, &files}, forms);
    form1.show();
    form1.FormActivate();
    QApplication::processEvents();
    if (!form1.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
