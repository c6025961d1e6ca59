// What the update pass needs of the main window: its fixed settings, the progress bar, the
// two hidden release lists, the message box, F_comando and the request to end.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace HelpZelvanni {

class IMessages;

// The main window's fixed settings that the pass reads (host and port come from Server.ini).
struct UpdateSettings {
    QString _Host;
    int ftpPort = 21;
    bool _Passive = true;
    QString _Username = QStringLiteral("zelvanniqn7update");
    QString _Password = QStringLiteral("brin6k4QZ8");
    int _ConnectTimeout = 1000;
    QString _DirFpt = QStringLiteral("/HelpZelvanni/");
    QString _FileFptRel = QStringLiteral("relsrv.txt");
    QString _FileRelAtt = QStringLiteral("relatt.txt");
    QString _Help_Zelvanni_FTP = QStringLiteral("Help_Zelvanni.ex");
    QString _Help_Comandi = QStringLiteral("NewcmdIsl.ini");
    QString _AssDefault = QStringLiteral("AssDefault.ini");
    QString _FileIsl = QStringLiteral("ISL Light Client.exe");
    QString _FileDLL1 = QStringLiteral("ssleay32.dll");
    QString _FileDLL2 = QStringLiteral("libeay32.dll");
    QString _FileUpdate = QStringLiteral("UpdateZelvanni.exe");
    QString _GetCurrentDir;
};

class IUpdateHost {
public:
    virtual ~IUpdateHost() = default;

    virtual UpdateSettings updateSettings() const = 0;
    virtual IMessages& messages() = 0;
    // Parent of the message box; may be null.
    virtual QWidget* dialogParent() = 0;

    // ProgressBar1.
    virtual void setProgressRange(int minimum, int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual void setProgressVisible(bool visible) = 0;

    // LB_NewRel and LB_AttRel.
    virtual void setNewRelLines(const QStringList& lines) = 0;
    virtual void setAttRelLines(const QStringList& lines) = 0;

    virtual void F_comando(const QString& _TipoInvio, const QString& _CmdInvio,
                           const QString& _Par1, const QString& _Par2, const QString& _Categoria,
                           const QString& _Riferimento) = 0;
    // As "Exit" does: the program ends when control returns to the message loop.
    virtual void requestEnd() = 0;
    // Height 720, progress bar hidden, the five panels shown, the window sized to its content.
    virtual void showFullLayout() = 0;
};

} // namespace HelpZelvanni
