// An up-to-date update pass against a local FTP server, beside the curl command-line tool
// fetching the same two files (per-company file and release mark) over one connection, and
// beside the same pass with FTP over TLS and every file signed.
#include "ReleaseSignature.h"
#include "Seams.h"
#include "UpdatePass.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace HelpZelvanni;

namespace {

// Used both by the FTP peer and by curl's -u, so both sides log in with the same account.
const QString kUser = QStringLiteral("zelvanniqn7update");
const QString kPassword = QStringLiteral("brin6k4QZ8");

// Creates the parent folders first; if the file cannot be opened nothing is written and no error
// is raised.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

// The server and a program folder holding every client file of the current release.
struct Setup {
    // Holds the served tree under root and the program folder under client; the temporary
    // directory is removed when the Setup is destroyed.
    QTemporaryDir dir;
    QProcess server;
    int port = 0;
    QString publicKey; // set when the files are signed

    // secure: the server requires TLS and every served file has its signature beside it.
    explicit Setup(bool secure) {
        const QString root = dir.filePath(QStringLiteral("root"));
        // Each file gets the same 20000 bytes on the server and in the program folder, so the pass
        // finds nothing newer to fetch.
        for (const char* name :
             {"NewcmdIsl.ini", "ISL Light Client.exe", "ssleay32.dll", "libeay32.dll"}) {
            writeFile(root + QStringLiteral("/HelpZelvanni/") + QString::fromLatin1(name),
                      QByteArray(20000, 'x'));
            writeFile(folder() + QLatin1Char('/') + QString::fromLatin1(name),
                      QByteArray(20000, 'x'));
        }
        // The same release mark on both sides, so the release also counts as current.
        writeFile(root + QStringLiteral("/HelpZelvanni/relsrv.txt"), "REL 5.0 del 10/11/2021\r\n");
        writeFile(folder() + QStringLiteral("/relatt.txt"), "REL 5.0 del 10/11/2021\r\n");
        // The per-company file takes its name from the IdAzienda value in AssDefault.ini.
        writeFile(root + QStringLiteral("/HelpZelvanni/iniclienti/01234567890.ini"),
                  QByteArray(4000, 'r'));
        writeFile(folder() + QStringLiteral("/AssDefault.ini"),
                  "[Dati]\r\nIdAzienda=01234567890\r\n");
        // Signing happens before the server starts, so the .sig files are in the served tree from
        // the first request.
        if (secure)
            signAll(root);
        const QString source =
            qEnvironmentVariable("HZ_SOURCE_DIR", QStringLiteral(HZ_SOURCE_DIR_DEFAULT));
        QStringList args{source + QStringLiteral("/tests/peers/ftp_peer.py"),
                         QStringLiteral("--root"),
                         root,
                         QStringLiteral("--user"),
                         kUser,
                         QStringLiteral("--password"),
                         kPassword,
                         QStringLiteral("--log"),
                         QStringLiteral("/dev/null")};
        // In TLS mode the peer is given the temporary directory, the same one caFile() points
        // into.
        if (secure)
            args << QStringLiteral("--tls") << dir.path();
        server.start(qEnvironmentVariable("HZ_PYTHON", QStringLiteral("/usr/bin/python3")), args);
        // Reads the peer's output until a line such as "PORT 2121", where mid(5) gives 2121; if no
        // such line comes, port stays 0 and main returns 1.
        while (port == 0 && server.waitForReadyRead(10000)) {
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("PORT "))
                port = line.mid(5).toInt();
        }
    }
    // Waiting after the kill ensures the peer has ended before the temporary directory is removed.
    ~Setup() {
        server.kill();
        server.waitForFinished();
    }
    QString folder() const { return dir.filePath(QStringLiteral("client")); }
    QString caFile() const { return dir.filePath(QStringLiteral("ftp-ca.pem")); }

    // A new key pair on each run; every file under root, subfolders included, gets a NAME.sig
    // beside it.
    void signAll(const QString& root) {
        const ReleaseSignature::KeyPair pair = ReleaseSignature::generateKeyPair();
        const ReleaseSignature::PrivateKey key(pair.privateKeyPem);
        // A non-empty public key is what runPasses takes as the sign of a secure setup.
        publicKey = QString::fromStdString(pair.publicKey.toBase64());
        for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            const std::string signature =
                key.sign(std::string_view(content.constData(), size_t(content.size())));
            writeFile(path + QStringLiteral(".sig"),
                      QByteArray(signature.data(), qsizetype(signature.size())));
        }
    }
};

// Set in main only after both servers have reported a port, and before any benchmark runs.
Setup* g_setup = nullptr;
Setup* g_secure = nullptr;

// Every progress and display callback does nothing; messages go into shown, which runPasses checks
// after the loop.
class QuietHost : public IUpdateHost {
public:
    FixedSettings settings;
    RecordingMessages shown;
    const FixedSettings& updateSettings() const override { return settings; }
    IMessages& messages() override { return shown; }
    QWidget* dialogParent() override { return nullptr; }
    void setProgressRange(int, int) override {}
    void setProgressPosition(int) override {}
    void setProgressVisible(bool) override {}
    void setNewRelLines(const QStringList&) override {}
    void setAttRelLines(const QStringList&) override {}
    void F_comando(const QString&, const QString&, const QString&, const QString&, const QString&,
                   const QString&) override {}
    void requestEnd() override {}
    void showFullLayout() override {}
};

// The pass against `setup`'s server; with a secure setup, over TLS and checking signatures.
void runPasses(benchmark::State& state, const Setup& setup) {
    // One host for all iterations, so messages from any of the passes collect in shown.
    QuietHost host;
    host.settings.m_Host = QStringLiteral("127.0.0.1");
    host.settings.ftpPort = setup.port;
    host.settings.m_GetCurrentDir = setup.folder();
    if (!setup.publicKey.isEmpty()) {
        host.settings.ftpTls = true;
        host.settings.ftpCaFile = setup.caFile();
        host.settings.updatePublicKey = setup.publicKey;
    }
    for (auto _ : state) {
        // A fresh UpdatePass for each iteration, so no state carries over from the previous pass.
        UpdatePass pass(host);
        pass.SB_UpdateClick();
    }
    // Any message at all marks the benchmark as failed, and the first message is given as the
    // reason.
    if (!host.shown.shown.isEmpty())
        state.SkipWithError(host.shown.shown.first().toStdString().c_str());
}

void upToDatePass(benchmark::State& state) {
    runPasses(state, *g_setup);
}
BENCHMARK(upToDatePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void upToDatePassTlsSigned(benchmark::State& state) {
    runPasses(state, *g_secure);
}
BENCHMARK(upToDatePassTlsSigned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

void curlCommandLine(benchmark::State& state) {
    // %2F is an encoded '/' that starts the path; %1 is the port the peer reported.
    const QString base = QStringLiteral("ftp://127.0.0.1:%1/%2FHelpZelvanni//").arg(g_setup->port);
    const QString out = g_setup->dir.filePath(QStringLiteral("curl-out"));
    // Two URL and -o pairs in one call, so curl fetches both files over one connection; nocwd asks
    // for each file by its full path without changing directory, and --disable-epsv keeps to PASV.
    const QStringList args{QStringLiteral("-s"),
                           QStringLiteral("-S"),
                           QStringLiteral("--ftp-method"),
                           QStringLiteral("nocwd"),
                           QStringLiteral("--disable-epsv"),
                           QStringLiteral("--connect-timeout"),
                           QStringLiteral("1"),
                           QStringLiteral("-u"),
                           kUser + QLatin1Char(':') + kPassword,
                           base + QStringLiteral("iniclienti/01234567890.ini"),
                           QStringLiteral("-o"),
                           out + QStringLiteral("-1"),
                           base + QStringLiteral("relsrv.txt"),
                           QStringLiteral("-o"),
                           out + QStringLiteral("-2")};
    // libcurl 7.88 now and then fails the passive data connection with code 28 in the command-line
    // tool; such runs are counted, not dropped, so the time shown includes them.
    int failures = 0;
    // Each iteration starts a new curl process, so its start-up time is part of the time measured.
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        curl.waitForFinished();
        if (curl.exitCode() != 0)
            ++failures;
    }
    state.counters["failures"] = failures;
}
BENCHMARK(curlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

} // namespace

int main(int argc, char** argv) {
    // Set before the QApplication is created, so the passes need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Setup setup(false);
    // The secure setup has its own temporary directory and its own server on a separate port.
    Setup secure(true);
    if (setup.port == 0 || secure.port == 0)
        return 1;
    g_setup = &setup;
    g_secure = &secure;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
