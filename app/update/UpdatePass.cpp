/*
 * Runs the self-update pass. It fetches missing client files, compares the server's release mark
 * with the local one, and on a difference fetches the new client, command file, pictures and
 * update program. It then starts the update program and asks the window to end. Every blocking FTP
 * call goes through onNetwork to m_runner, and every file goes through download, which verifies a
 * signature whenever UpdatePublicKey is set. SB_UpdateClick shows a Kit::Error or std::exception
 * as a message and then restores the full layout.
 */
#include "UpdatePass.h"

#include "BlockingCall.h"
#include "CompanyDataFile.h"
#include "FtpSession.h"
#include "IniFile.h"
#include "Seams.h"
#include "UpdateLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <exception>
#include <limits>

Q_LOGGING_CATEGORY(lcUpdate, "hz.update")

namespace HelpZelvanni {
namespace {

// Sections of the command file whose pictures the pass fetches: software, then hardware.
constexpr int kSoftwareFirst = 21;
// Both ranges are inclusive: sections 21 to 30 and 51 to 60, ten each.
constexpr int kSoftwareLast = 30;
constexpr int kHardwareFirst = 51;
constexpr int kHardwareLast = 60;

// A signature file is 64 bytes; anything much larger is not one and is not fetched whole.
constexpr qint64 kSignatureFileLimit = 4096;

// Downloaded programs must be startable as they are on the desktop the client came from.
void makeExecutable(const QString& path) {
    QFile file(path);
    // Execute bits for the owner are added to the permissions the file already has. A failure to
    // set them does not stop the pass.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

} // namespace

UpdatePass::UpdatePass(IUpdateHost& host)
    : m_host(host), m_runner([](const std::function<void()>& work) { runWhilePainting(work); }) {}

// Example with range 0 to 4 and step 1: from 2 the result is 3. From 4, next is 5, which is past
// 4, so 0 + 5 % 4 = 1. When the maximum is not above the minimum, the result is clamped to the
// maximum, so the modulo never divides by zero.
int UpdatePass::steppedPosition(int position, int step, int minimum, int maximum) {
    const int next = position + step;
    if (next <= maximum || maximum <= minimum)
        return next > maximum ? maximum : next;
    return minimum + (next - minimum) % (maximum - minimum);
}

QString UpdatePass::newReleaseMessage() {
    return QStringLiteral("Cliccare su OK \n\nper eseguire gli ultimi aggiornamenti");
}

QString UpdatePass::missingSignatureMessage(const QString& name, const QString& reason) {
    return QStringLiteral("Aggiornamento interrotto: manca la firma del file \"%1\" sul server "
                          "(%1.sig). Il file non è stato installato.\n%2")
        .arg(name, reason);
}

QString UpdatePass::wrongSignatureMessage(const QString& name) {
    return QStringLiteral("Aggiornamento interrotto: la firma del file \"%1\" non è valida. "
                          "Il file non è stato installato.")
        .arg(name);
}

QString UpdatePass::badPublicKeyMessage() {
    return QStringLiteral("La chiave UpdatePublicKey di Server.ini non è una chiave pubblica "
                          "Ed25519 valida: nessun file è stato aggiornato.");
}

void UpdatePass::stepIt() {
    m_position = steppedPosition(m_position, m_step, m_minimum, m_maximum);
    m_host.setProgressPosition(m_position);
}

QString UpdatePass::local(const QString& name) const {
    // Every local path is relative to the current directory in the settings copied at the start of
    // runPass.
    return QDir(m_settings.m_GetCurrentDir).filePath(name);
}

void UpdatePass::onNetwork(const std::function<void()>& work) {
    m_runner(work);
}

void UpdatePass::download(FtpSession& ftp, const QString& remote, const QString& localPath) {
    // runPass sets or clears m_publicKey before any download, so one pass never mixes signed and
    // unsigned files.
    if (m_publicKey)
        downloadSigned(ftp, remote, localPath);
    else
        onNetwork([&] { ftp.download(remote, localPath); });
}

// The file and its signature are held in memory until the check passes; only then does the
// file replace the local copy, so a refused file is never read, started or left behind.
void UpdatePass::downloadSigned(FtpSession& ftp, const QString& remote, const QString& localPath) {
    // The last path component is used only in the messages.
    const QString name = remote.section(QLatin1Char('/'), -1);
    QByteArray content;
    // The file itself has no size limit. Only the signature is capped.
    onNetwork([&] { content = ftp.fetch(remote, std::numeric_limits<qint64>::max()); });
    QByteArray signature;
    try {
        onNetwork(
            [&] { signature = ftp.fetch(remote + QStringLiteral(".sig"), kSignatureFileLimit); });
    } catch (const FtpError& error) {
        // Only the signature's fetch becomes a SignatureError. A missing file stays a plain
        // FtpError, which runPass tolerates for the per-company file.
        throw SignatureError(missingSignatureMessage(name, error.message()));
    }
    // A signature file of any length but 64 bytes fails inside verifies.
    if (!m_publicKey->verifies(std::string_view(content.constData(), size_t(content.size())),
                               std::string_view(signature.constData(), size_t(signature.size())))) {
        qCWarning(lcUpdate) << "signature refused:" << remote;
        throw SignatureError(wrongSignatureMessage(name));
    }
    // QSaveFile writes to a temporary file and replaces localPath only on commit, so a failed
    // write leaves the previous local file as it was.
    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw Kit::Error(QStringLiteral("Impossibile scrivere il file %1: %2")
                             .arg(QDir::toNativeSeparators(localPath), file.errorString()));
}

void UpdatePass::SB_UpdateClick() {
    try {
        runPass();
    } catch (const Kit::Error& error) {
        m_host.messages().information(m_host.dialogParent(), error.message());
    } catch (const std::exception& error) {
        m_host.messages().information(m_host.dialogParent(), QString::fromUtf8(error.what()));
    }
    // Reached after success and after either caught error.
    m_host.showFullLayout();
}

void UpdatePass::runPass() {
    // Settings are copied once, so every path below and in local() comes from one set for the
    // whole pass.
    m_settings = m_host.updateSettings();
    const FixedSettings& s = m_settings;
    m_publicKey.reset();
    if (!s.updatePublicKey.trimmed().isEmpty()) {
        // A key that is set but unusable refuses everything rather than taking files unsigned.
        m_publicKey = ReleaseSignature::PublicKey::fromBase64(s.updatePublicKey.toStdString());
        if (!m_publicKey)
            throw Kit::Error(badPublicKeyMessage());
    }

    // The company code decides which per-company file to fetch. An empty code fetches none.
    const QString companyCode = CompanyDataFile(local(s.m_AssDefault)).companyCode().trimmed();
    QString companyFile;
    if (!companyCode.isEmpty()) {
        companyFile = companyCode + QStringLiteral(".ini");
        // The code names a local and a remote file: one that would leave its folder is not fetched.
        if (!isPlainFileName(companyFile)) {
            qCWarning(lcUpdate) << "company code unusable as a file name:" << companyCode;
            companyFile.clear();
        }
    }

    // Trace of the bar with range 0 to 4 and step 1: two steps show 2 before connecting.
    // Connecting makes it 3, and the setup files make it 4. The client files wrap it to 1. On a
    // new release, the message makes it 2 and the pictures make it 3.
    m_minimum = 0;
    m_maximum = 4;
    m_step = 1;
    m_position = 0;
    m_host.setProgressRange(m_minimum, m_maximum);
    m_host.setProgressPosition(m_position);
    m_host.setProgressVisible(true);
    stepIt();
    stepIt();

    FtpSession ftp(FtpAccount{s.m_Host, s.ftpPort, s.m_Username, s.m_Password, s.m_Passive,
                              s.m_ConnectTimeout, s.ftpTls, s.ftpCaFile});
    onNetwork([&] { ftp.connect(); });
    stepIt();

    // Fetched here only when absent. On a new release it is fetched again below either way.
    if (!QFileInfo::exists(local(s.m_Help_Comandi)))
        download(ftp, s.m_DirFpt + QLatin1Char('/') + s.m_Help_Comandi, local(s.m_Help_Comandi));
    if (!companyFile.isEmpty()) {
        try {
            download(ftp, s.m_DirFpt + QStringLiteral("/iniclienti/") + companyFile,
                     local(companyFile));
        } catch (const SignatureError&) {
            // Missing on the server is ordinary; there without a good signature is not.
            throw;
        } catch (const std::exception& error) {
            qCInfo(lcUpdate) << "per-company file not fetched:" << error.what();
        }
    }
    stepIt();

    // Each of the three files is fetched only when missing locally, and only m_FileIsl is made
    // executable.
    for (const QString& name : {s.m_FileIsl, s.m_FileDLL1, s.m_FileDLL2}) {
        if (QFileInfo::exists(local(name)))
            continue;
        download(ftp, s.m_DirFpt + QLatin1Char('/') + name, local(name));
        if (name == s.m_FileIsl)
            makeExecutable(local(name));
    }
    stepIt();

    // The server's release mark is always fetched and replaces the local copy before the
    // comparison.
    download(ftp, s.m_DirFpt + QLatin1Char('/') + s.m_FileFptRel, local(s.m_FileFptRel));
    const QStringList newRel = readReleaseMark(local(s.m_FileFptRel));
    m_host.setNewRelLines(newRel);
    QStringList attRel;
    // Without a local mark, attRel stays empty and is compared as it is.
    if (QFileInfo::exists(local(s.m_FileRelAtt)))
        attRel = readReleaseMark(local(s.m_FileRelAtt));
    m_host.setAttRelLines(attRel);

    if (!sameReleaseMark(newRel, attRel)) {
        // The user is told before any release file is fetched.
        m_host.messages().information(m_host.dialogParent(), newReleaseMessage());
        stepIt();

        download(ftp, s.m_DirFpt + QLatin1Char('/') + s.m_Help_Zelvanni_FTP,
                 local(s.m_Help_Zelvanni_FTP));
        download(ftp, s.m_DirFpt + QLatin1Char('/') + s.m_Help_Comandi, local(s.m_Help_Comandi));

        const IniFile commands(local(s.m_Help_Comandi));
        const QString pictureFolder = local(s.pictureFolder);
        // The picture folder is created when missing, and the pass ends if it cannot be.
        if (!QFileInfo(pictureFolder).isDir() && !QDir().mkpath(pictureFolder))
            throw Kit::Error(QStringLiteral("Impossibile creare la cartella %1")
                                 .arg(QDir::toNativeSeparators(pictureFolder)));
        auto fetchPicture = [&](int section) {
            const QString picture =
                commands.readString(QString::number(section), QStringLiteral("PulsanteImmagine"))
                    .trimmed();
            if (picture.isEmpty())
                return;
            // A name that would reach outside the picture folder, here or on the server, is never
            // used.
            if (!isPlainFileName(picture)) {
                qCWarning(lcUpdate) << "picture name skipped:" << picture;
                return;
            }
            const QString remote =
                s.m_DirFpt + QLatin1Char('/') + s.pictureFolder + QLatin1Char('/') + picture;
            // Asking first means a picture missing on the server is skipped instead of failing the
            // pass.
            bool present = false;
            onNetwork([&] { present = ftp.exists(remote); });
            if (present)
                download(ftp, remote, QDir(pictureFolder).filePath(picture));
        };
        for (int section = kSoftwareFirst; section <= kSoftwareLast; ++section)
            fetchPicture(section);
        for (int section = kHardwareFirst; section <= kHardwareLast; ++section)
            fetchPicture(section);
        stepIt();

        download(ftp, s.m_DirFpt + QLatin1Char('/') + s.m_FileUpdate, local(s.m_FileUpdate));
        // The update program must be startable, since F_comando runs it next.
        makeExecutable(local(s.m_FileUpdate));
        // The connection ends before F_comando hands over to the update program and the window is
        // asked to end.
        ftp.disconnect();
        m_host.setProgressVisible(false);
        m_host.F_comando(QStringLiteral("I"), local(s.m_FileUpdate), {}, {}, {}, {});
        // This only asks for the end; control returns here, and the pass finishes its last step
        // before the program ends.
        m_host.requestEnd();
    }
    // Reached on both paths, so the session is closed whether or not a new release was found.
    ftp.disconnect();
}

} // namespace HelpZelvanni
