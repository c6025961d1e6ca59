// Addresses of the help desk's servers and mailboxes, read from Server.ini in the program folder
// (section "Servers"); every key has a built-in default and a damaged file gives the defaults.
#pragma once

#include <QString>

namespace HelpZelvanni {

struct ServerConfig {
    QString ftpHost = QStringLiteral("ftp.zelvanni.example");
    int ftpPort = 21;
    // FtpTls: TLS required on the update server's control and data connections.
    bool ftpTls = false;
    // FtpCaFile, made absolute from the program folder; empty: the system's authorities.
    QString ftpCaFile;
    // UpdatePublicKey (base64 Ed25519): when set, every fetched file must carry its signature.
    QString updatePublicKey;
    QString smtpHost = QStringLiteral("smtp.zelvanni.example");
    int smtpPort = 587;
    QString smtpCaFile; // empty: the system's trust store
    QString helpDeskMailbox = QStringLiteral("helpdesk@zelvanni.example");
    QString offerMailbox = QStringLiteral("offerte@zelvanni.example");
    QString webPage =
        QStringLiteral("https://www.zelvanni.example/servizi-di-supporto-e-assistenza/");
    QString cloudDbHost = QStringLiteral("clouddb.zelvanni.example");
    int cloudDbPort = 1066;
    // CloudDbTls: TLS required on the cloud database link (off unless the help desk opts in).
    bool cloudDbTls = false;
    // CloudDbCaFile, made absolute from the program folder; empty: the system's authorities.
    QString cloudDbCaFile;

    static ServerConfig load(const QString& programFolder);
};

} // namespace HelpZelvanni
