// The network transfers (FTP for the update, SMTP for the requests) live in a module of their
// own, loaded at the first transfer: libcurl and the TLS, LDAP, SSH and Kerberos libraries it
// brings are then not loaded before the main window can show. This header is the module's
// whole interface, plain data and abstract classes only.
#pragma once

#include "KitError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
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

// One FTP control connection; every failure throws FtpError with the user's sentence.
class FtpLink {
public:
    virtual ~FtpLink() = default;
    virtual void connect() = 0;
    virtual void download(const QString& remotePath, const QString& localPath) = 0;
    virtual QByteArray fetch(const QString& remotePath, qint64 maxBytes) = 0;
    virtual QStringList list(const QString& remotePath) = 0;
    virtual bool exists(const QString& remotePath) = 0;
    virtual void disconnect() = 0;
};

// One SMTP delivery with STARTTLS required: the message as it goes on the wire (CR LF lines, not
// dot-stuffed) and the envelope's addresses already reduced to their bare form.
struct SmtpAttempt {
    QByteArray message;
    QByteArray envelopeFrom;
    QList<QByteArray> envelopeTo;
    QString host;
    int port = 587;
    QString user;
    QString password;
    QString caFile;
    int connectTimeoutMs = 10000;
};

class Transfers {
public:
    // Receives each line of an SMTP conversation for the diagnostic log, credentials masked.
    using TraceSink = std::function<void(const QString& line)>;

    virtual ~Transfers() = default;
    // `record` receives the run's diagnostics lines: "> " sent, "< " received, "* " the
    // client's own, credentials masked.
    virtual std::unique_ptr<FtpLink> openFtp(const FtpAccount& account,
                                             const TraceSink& record) = 0;
    // Empty when the server accepted the message, else what failed in the user's words.
    virtual QString sendMail(const SmtpAttempt& attempt, const TraceSink& trace,
                             const TraceSink& record) = 0;
};

// The module, loaded on the first call (thread-safe); throws Kit::Error when it cannot be.
Transfers& transfers();

} // namespace HelpZelvanni

// The one symbol the module exports.
extern "C" {
using HzTransfersEntry = HelpZelvanni::Transfers* (*)();
}
#define HZ_TRANSFERS_ENTRY "hzTransfers"
