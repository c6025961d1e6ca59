// One FTP session of the self-update: a single control connection kept for the whole pass,
// passive and binary, with absolute remote paths sent exactly as given.
#pragma once

#include "Diagnostics.h"
#include "Transfers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace HelpZelvanni {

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
    // The transfer module's link, made at the first operation.
    FtpLink& session();
    // Runs one operation on the link; a failure also goes into the run's record.
    template <class Operation> auto traced(Operation operation);

    FtpAccount m_account;
    Diagnostics::Entry m_trace; // this session's part of the run's record
    std::unique_ptr<FtpLink> m_link;
};

} // namespace HelpZelvanni
