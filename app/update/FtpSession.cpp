/*
 * Wraps the transfer module's FtpLink for the update pass, creating the link and this session's
 * diagnostics entry together at the first operation. Every operation reaches the link through
 * session(). connect, download and fetch also go through traced(), which adds a failure to the
 * record before rethrowing it.
 */
#include "FtpSession.h"

#include "Diagnostics.h"

#include <utility>

namespace HelpZelvanni {

FtpSession::FtpSession(FtpAccount account) : m_account(std::move(account)) {}

FtpSession::~FtpSession() = default;

FtpLink& FtpSession::session() {
    if (!m_link) {
        // The entry is begun before openFtp, so a module that cannot load is still logged under
        // this session's heading.
        m_trace = Diagnostics::run().begin(
            Diagnostics::Section::Update,
            QStringLiteral("Aggiornamento da %1:%2").arg(m_account.host).arg(m_account.port));
        try {
            // The link writes its own diagnostics lines into this session's entry through the copy
            // of m_trace captured in the sink.
            m_link = transfers().openFtp(
                m_account, [trace = m_trace](const QString& line) { trace.add(line); });
        } catch (const FtpError& e) {
            m_trace.add(QStringLiteral("Errore: ") + e.message());
            throw;
        } catch (const Kit::Error& e) {
            // The update pass handles FTP failures; a missing module is one for it.
            m_trace.add(QStringLiteral("Errore: ") + e.message());
            throw FtpError(e.message());
        }
    }
    return *m_link;
}

template <class Operation> auto FtpSession::traced(Operation operation) {
    try {
        return operation(session());
    } catch (const FtpError& e) {
        m_trace.add(QStringLiteral("Errore: ") + e.message());
        throw;
    }
}

void FtpSession::connect() {
    traced([](FtpLink& link) { link.connect(); });
}

void FtpSession::download(const QString& remotePath, const QString& localPath) {
    traced([&](FtpLink& link) { link.download(remotePath, localPath); });
}

QByteArray FtpSession::fetch(const QString& remotePath, qint64 maxBytes) {
    return traced([&](FtpLink& link) { return link.fetch(remotePath, maxBytes); });
}

// A refused listing is no error of the pass: its reply is in the record already.
QStringList FtpSession::list(const QString& remotePath) {
    return session().list(remotePath);
}

bool FtpSession::exists(const QString& remotePath) {
    return session().exists(remotePath);
}

void FtpSession::disconnect() {
    // Without a link nothing was ever opened, so no link is made just to close it.
    if (m_link)
        m_link->disconnect();
}

} // namespace HelpZelvanni
