// The update pass run at every start (the click of the hidden SB_Update): fetches missing
// client files, the per-company file and the release mark, and on a new release the new
// executable, command file, pictures and the update program, which it starts before ending.
#pragma once

#include "KitError.h"
#include "ReleaseSignature.h"
#include "UpdateHost.h"

#include <functional>
#include <optional>

namespace HelpZelvanni {

class FtpSession;

// A fetched file whose signature is missing or wrong: it was not installed.
class SignatureError : public Kit::Error {
public:
    using Kit::Error::Error;
};

class UpdatePass {
public:
    // Runs one blocking network call; by default the window keeps painting meanwhile.
    using Runner = std::function<void(const std::function<void()>&)>;

    explicit UpdatePass(IUpdateHost& host);
    void setRunner(Runner runner) { m_runner = std::move(runner); }

    // SB_UpdateClick: never lets an error escape; always ends with the full layout.
    void SB_UpdateClick();

    // The progress bar's step with its wrap: past the maximum it starts over from the minimum.
    static int steppedPosition(int position, int step, int minimum, int maximum);

    static QString newReleaseMessage();
    // The errors of signed releases; `name` is the file's name on the server.
    static QString missingSignatureMessage(const QString& name, const QString& reason);
    static QString wrongSignatureMessage(const QString& name);
    static QString badPublicKeyMessage();

private:
    void runPass();
    void stepIt();
    QString local(const QString& name) const;
    void download(FtpSession& ftp, const QString& remote, const QString& localPath);
    void downloadSigned(FtpSession& ftp, const QString& remote, const QString& localPath);
    void onNetwork(const std::function<void()>& work);

    IUpdateHost& m_host;
    FixedSettings m_settings;
    Runner m_runner;
    // Set from UpdatePublicKey: then no file is used before its signature is checked.
    std::optional<ReleaseSignature::PublicKey> m_publicKey;
    int m_position = 0;
    int m_minimum = 0;
    int m_maximum = 4;
    int m_step = 1;
};

} // namespace HelpZelvanni
