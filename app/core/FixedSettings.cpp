/*
 * Fills the start-up settings from the server configuration and the program folder and leaves
 * every other member at its default; programFile joins a file name onto that folder.
 */
#include "FixedSettings.h"

#include "ServerConfig.h"

#include <QDir>

namespace HelpZelvanni {

FixedSettings FixedSettings::forProgram(const ServerConfig& servers, const QString& programFolder) {
    FixedSettings s;
    s.m_Host = servers.ftpHost;
    s.ftpPort = servers.ftpPort;
    s.ftpTls = servers.ftpTls;
    s.ftpCaFile = servers.ftpCaFile;
    s.updatePublicKey = servers.updatePublicKey;
    s.m_GetCurrentDir = programFolder;
    return s;
}

QString FixedSettings::programFile(const QString& name) const {
    return QDir(m_GetCurrentDir).filePath(name);
}

} // namespace HelpZelvanni
