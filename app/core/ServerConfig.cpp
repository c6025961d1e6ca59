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

// Any value but 0 asks for TLS: a mistyped "on" must not fall back to clear text.
void takeTlsSwitch(const IniFile& ini, const char* key, bool& field) {
    const QString value = ini.readString(QStringLiteral("Servers"), QLatin1String(key)).trimmed();
    field = !value.isEmpty() && value != QLatin1String("0");
}

// A certificate file, made absolute from the program folder.
void takeCaFile(const IniFile& ini, const char* key, const QString& programFolder, QString& field) {
    QString value;
    takeText(ini, key, value);
    if (!value.isEmpty())
        field = QDir::cleanPath(QDir(programFolder).absoluteFilePath(value));
}

} // namespace

ServerConfig ServerConfig::load(const QString& programFolder) {
    const IniFile ini(QDir(programFolder).filePath(QStringLiteral("Server.ini")));
    ServerConfig c;
    takeText(ini, "FtpHost", c.ftpHost);
    takePort(ini, "FtpPort", c.ftpPort);
    takeTlsSwitch(ini, "FtpTls", c.ftpTls);
    takeCaFile(ini, "FtpCaFile", programFolder, c.ftpCaFile);
    takeText(ini, "UpdatePublicKey", c.updatePublicKey);
    takeText(ini, "SmtpHost", c.smtpHost);
    takePort(ini, "SmtpPort", c.smtpPort);
    takeText(ini, "SmtpCaFile", c.smtpCaFile);
    takeText(ini, "HelpDeskMailbox", c.helpDeskMailbox);
    takeText(ini, "OfferMailbox", c.offerMailbox);
    takeText(ini, "WebPage", c.webPage);
    takeText(ini, "CloudDbHost", c.cloudDbHost);
    takePort(ini, "CloudDbPort", c.cloudDbPort);
    takeTlsSwitch(ini, "CloudDbTls", c.cloudDbTls);
    takeCaFile(ini, "CloudDbCaFile", programFolder, c.cloudDbCaFile);
    return c;
}

} // namespace HelpZelvanni
