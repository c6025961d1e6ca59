// The settings fixed when the program starts: the update account and the names of the program's
// files on the FTP server and in the program folder. Every default is written here once; host
// and port come from Server.ini and the folder is the one the program started in.
#pragma once

#include "CompanyDataFile.h"

#include <QString>

namespace HelpZelvanni {

struct ServerConfig;

struct FixedSettings {
    QString m_Host;
    int ftpPort = 21;
    bool ftpTls = false;
    QString ftpCaFile;
    // Empty: files are taken unsigned, as before signed releases existed.
    QString updatePublicKey;
    bool m_Passive = true;
    QString m_Username = QStringLiteral("zelvanniqn7update");
    QString m_Password = QStringLiteral("brin6k4QZ8");
    int m_ConnectTimeout = 1000;
    QString m_DirFpt = QStringLiteral("/HelpZelvanni/");
    QString m_FileFptRel = QStringLiteral("relsrv.txt");
    QString m_FileRelAtt = QStringLiteral("relatt.txt");
    QString m_Help_Zelvanni_FTP = QStringLiteral("Help_Zelvanni.ex");
    QString m_Help_Comandi = QStringLiteral("NewcmdIsl.ini");
    QString m_AssDefault = CompanyDataFile::kFileName;
    QString m_FileIsl = QStringLiteral("ISL Light Client.exe");
    QString m_FileDLL1 = QStringLiteral("ssleay32.dll");
    QString m_FileDLL2 = QStringLiteral("libeay32.dll");
    QString m_FileUpdate = QStringLiteral("UpdateZelvanni.exe");
    QString m_GetCurrentDir;
    // The folder of the buttons' pictures, in the program folder and under m_DirFpt.
    QString pictureFolder = QStringLiteral("Immagini");

    // The defaults with the FTP host and port of `servers` and the program folder.
    static FixedSettings forProgram(const ServerConfig& servers, const QString& programFolder);

    // A file of the program folder.
    QString programFile(const QString& name) const;
};

} // namespace HelpZelvanni
