#include "ServerConfig.h"

#include "IniFile.h"

#include <QDir>

namespace HelpZelvanni {
namespace {

void takeText(const IniFile& ini, const char* key, QString& field) {
    const QString value = ini.readString(QStringLiteral("Servers"), QLatin1String(key));
    if (!value.isEmpty())
        field = value;
}

// A port that is not a number from 1 to 65535 keeps the default.
void takePort(const IniFile& ini, const char* key, int& field) {
    bool ok = false;
    const int port = ini.readString(QStringLiteral("Servers"), QLatin1String(key)).toInt(&ok);
    if (ok && port > 0 && port <= 65535)
        field = port;
}

} // namespace

ServerConfig ServerConfig::load(const QString& programFolder) {
    const IniFile ini(QDir(programFolder).filePath(QStringLiteral("Server.ini")));
    ServerConfig c;
    takeText(ini, "FtpHost", c.ftpHost);
    takePort(ini, "FtpPort", c.ftpPort);
    // Any value but 0 asks for TLS: a mistyped "on" must not fall back to clear text.
    const QString ftpTls =
        ini.readString(QStringLiteral("Servers"), QStringLiteral("FtpTls")).trimmed();
    c.ftpTls = !ftpTls.isEmpty() && ftpTls != QLatin1String("0");
    takeText(ini, "FtpCaFile", c.ftpCaFile);
    if (!c.ftpCaFile.isEmpty())
        c.ftpCaFile = QDir::cleanPath(QDir(programFolder).absoluteFilePath(c.ftpCaFile));
    takeText(ini, "UpdatePublicKey", c.updatePublicKey);
    takeText(ini, "SmtpHost", c.smtpHost);
    takePort(ini, "SmtpPort", c.smtpPort);
    takeText(ini, "SmtpCaFile", c.smtpCaFile);
    takeText(ini, "HelpDeskMailbox", c.helpDeskMailbox);
    takeText(ini, "OfferMailbox", c.offerMailbox);
    takeText(ini, "WebPage", c.webPage);
    takeText(ini, "CloudDbHost", c.cloudDbHost);
    takePort(ini, "CloudDbPort", c.cloudDbPort);
    // Any value but 0 asks for TLS: a mistyped "on" must not fall back to clear text.
    const QString tls =
        ini.readString(QStringLiteral("Servers"), QStringLiteral("CloudDbTls")).trimmed();
    c.cloudDbTls = !tls.isEmpty() && tls != QLatin1String("0");
    QString caFile;
    takeText(ini, "CloudDbCaFile", caFile);
    if (!caFile.isEmpty())
        c.cloudDbCaFile = QDir::cleanPath(QDir(programFolder).absoluteFilePath(caFile));
    return c;
}

} // namespace HelpZelvanni
