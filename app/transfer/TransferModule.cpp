// The transfer module's entry: libcurl's global set-up once, when the module is first asked.
#include "CurlFtpLink.h"
#include "CurlHandle.h"
#include "SmtpAttempt.h"

namespace HelpZelvanni {
namespace {

class CurlTransfers : public Transfers {
public:
    CurlTransfers() { Curl::globalInit(); }

    std::unique_ptr<FtpLink> openFtp(const FtpAccount& account, const TraceSink& record) override {
        return std::make_unique<CurlFtpLink>(account, record);
    }

    QString sendMail(const SmtpAttempt& attempt, const TraceSink& trace,
                     const TraceSink& record) override {
        return runSmtpAttempt(attempt, trace, record);
    }
};

} // namespace
} // namespace HelpZelvanni

extern "C" Q_DECL_EXPORT HelpZelvanni::Transfers* hzTransfers() {
    static HelpZelvanni::CurlTransfers transfers;
    return &transfers;
}
