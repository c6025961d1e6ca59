// The FTP link on libcurl, inside the transfer module.
#pragma once

#include "Transfers.h"

namespace HelpZelvanni {

class CurlFtpLink : public FtpLink {
public:
    CurlFtpLink(FtpAccount account, Transfers::TraceSink record);
    ~CurlFtpLink() override;
    CurlFtpLink(const CurlFtpLink&) = delete;
    CurlFtpLink& operator=(const CurlFtpLink&) = delete;

    void connect() override;
    void download(const QString& remotePath, const QString& localPath) override;
    QByteArray fetch(const QString& remotePath, qint64 maxBytes) override;
    QStringList list(const QString& remotePath) override;
    bool exists(const QString& remotePath) override;
    void disconnect() override;

private:
    struct Handles;
    FtpAccount m_account;
    Transfers::TraceSink m_record; // the run's record of this session, when it keeps one
    std::unique_ptr<Handles> m_curl;
};

} // namespace HelpZelvanni
