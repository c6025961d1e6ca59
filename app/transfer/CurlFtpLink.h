// The FTP link on libcurl, inside the transfer module.
#pragma once

#include "Transfers.h"

namespace HelpZelvanni {

class CurlFtpLink : public FtpLink {
public:
    explicit CurlFtpLink(FtpAccount account);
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
    std::unique_ptr<Handles> m_curl;
};

} // namespace HelpZelvanni
