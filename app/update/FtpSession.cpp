#include "FtpSession.h"

#include <utility>

namespace HelpZelvanni {

FtpSession::FtpSession(FtpAccount account) : m_account(std::move(account)) {}

FtpSession::~FtpSession() = default;

FtpLink& FtpSession::session() {
    if (!m_link) {
        try {
            m_link = transfers().openFtp(m_account);
        } catch (const FtpError&) {
            throw;
        } catch (const Kit::Error& e) {
            // The update pass handles FTP failures; a missing module is one for it.
            throw FtpError(e.message());
        }
    }
    return *m_link;
}

void FtpSession::connect() {
    session().connect();
}

void FtpSession::download(const QString& remotePath, const QString& localPath) {
    session().download(remotePath, localPath);
}

QByteArray FtpSession::fetch(const QString& remotePath, qint64 maxBytes) {
    return session().fetch(remotePath, maxBytes);
}

QStringList FtpSession::list(const QString& remotePath) {
    return session().list(remotePath);
}

bool FtpSession::exists(const QString& remotePath) {
    return session().exists(remotePath);
}

void FtpSession::disconnect() {
    if (m_link)
        m_link->disconnect();
}

} // namespace HelpZelvanni
