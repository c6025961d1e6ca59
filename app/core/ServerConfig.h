// Addresses of the help desk's servers and mailboxes, read from Server.ini in the program folder
// (section "Servers"); every key has a built-in default and a damaged file gives the defaults.
#pragma once

#include <QString>

namespace HelpZelvanni {

// The help desk's database on the cloud database server and the account the program uses there.
inline const QString kCloudDbName = QStringLiteral("Help_Zelvanni");
inline const QString kCloudDbUser = QStringLiteral("help_zelvanni");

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
    // How long one delivery attempt may take to connect, be greeted, start TLS and log in:
    // four attempts against a silent server end within 45 seconds.
    int smtpConnectTimeoutMs = 10000;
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
