// The main window's interventions button through DesktopForms: the hook the program sets, or a
// message while there is none.
#include "DesktopForms.h"
#include "FindControl.h"
#include "FormsTestSupport.h"
#include "TForm1.h"

#include <QToolButton>

using namespace HelpZelvanni;

namespace {

TEST(DesktopForms, interventionsGoToTheHookWithTheCompanyDataFilePath) {
    FormsTest::ProgramFolder folder;
    RecordingMessages messages;
    RecordingShell shell;
    ScriptedFileDialog files;
    const Services services{&messages, &shell, &files};
    DesktopForms forms(folder.path(), ServerConfig{}, services);
    TForm1 window(folder.path(), ServerConfig{}, services, forms);

    control<QToolButton>(window, "SB_T8")->click(); // no hook yet
    EXPECT_EQ(messages.shown.size(), 1);

    QStringList opened;
    QWidget* parent = nullptr;
    forms.setInterventions([&](QWidget* p, const QString& maininipath) {
        parent = p;
        opened << maininipath;
    });
    control<QToolButton>(window, "SB_T8")->click();
    EXPECT_EQ(opened, QStringList{QDir(folder.path()).filePath(QStringLiteral("AssDefault.ini"))});
    EXPECT_EQ(parent, &window);
    EXPECT_EQ(messages.shown.size(), 1);
}

} // namespace
