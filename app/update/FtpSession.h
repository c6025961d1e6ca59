// One FTP session of the self-update: a single control connection kept for the whole pass,
// passive and binary, with absolute remote paths sent exactly as given.
#pragma once

#include "KitError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace HelpZelvanni {

struct FtpAccount {
    QString host;
    int port = 21;
    QString username;
    QString password;
    bool passive = true;
    int connectTimeoutMs = 1000;
    // Explicit TLS (AUTH TLS, then PROT P) on the control and every data connection, the
    // server's certificate checked against caFile or, when empty, the system's authorities.
    bool tls = false;
    QString caFile;
};

// A failed FTP operation; the message is the FTP client's own text (and the server's reply).
class FtpError : public Kit::Error {
public:
    using Kit::Error::Error;
};

class FtpSession {
public:
    explicit FtpSession(FtpAccount account);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Opens the control connection and logs in.
    void connect();
    // Fetches a remote file; the local file is replaced only when the whole file arrived.
    void download(const QString& remotePath, const QString& localPath);
    // Fetches a remote file into memory; more than `maxBytes` fails the transfer.
    QByteArray fetch(const QString& remotePath, qint64 maxBytes);
    // Detailed listing of one remote path, one entry per line.
    QStringList list(const QString& remotePath);
    // A remote path exists when its detailed listing succeeds with at least one line.
    bool exists(const QString& remotePath);
    // Ends the session (QUIT); the next operation would connect again.
    void disconnect();

private:
    struct Handles;
    FtpAccount m_account;
    std::unique_ptr<Handles> m_curl;
};

} // namespace HelpZelvanni
