// The update tests' FTP server: tests/peers/ftp_peer.py on 127.0.0.1, port 0, serving a
// temporary folder; its DEBUG log tells which commands arrived.
#pragma once

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace HelpZelvanni::Test {

inline const QString kUser = QStringLiteral("zelvanniqn7update");
inline const QString kPassword = QStringLiteral("brin6k4QZ8");

struct FtpPeerOptions {
    bool refuseListing = false;
    QString broken;
    QString password = kPassword;
    // Explicit TLS required on control and data connections, certificate caFile().
    bool tls = false;
    // Clients go through a relay on 127.0.0.2 that records every byte: see host(), record().
    bool record = false;
};

class FtpPeer {
public:
    explicit FtpPeer(FtpPeerOptions options = {}) {
        QDir(m_dir.path()).mkpath(QStringLiteral("root"));
        const QString source = qEnvironmentVariable("HZ_SOURCE_DIR");
        const QString python =
            qEnvironmentVariable("HZ_PYTHON", QStringLiteral("/usr/bin/python3"));
        QStringList args{source + QStringLiteral("/tests/peers/ftp_peer.py"),
                         QStringLiteral("--root"),
                         root(),
                         QStringLiteral("--user"),
                         kUser,
                         QStringLiteral("--password"),
                         options.password,
                         QStringLiteral("--log"),
                         logPath()};
        if (options.refuseListing)
            args << QStringLiteral("--refuse-list");
        if (options.tls)
            args << QStringLiteral("--tls") << m_dir.path();
        if (options.record) {
            args << QStringLiteral("--record") << recordPath();
            m_host = QStringLiteral("127.0.0.2");
        }
        if (!options.broken.isEmpty())
            args << QStringLiteral("--broken") << options.broken;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(python, args);
        // The port line is the started flag.
        while (m_port == 0 && m_process.waitForReadyRead(10000)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("PORT "))
                m_port = line.mid(5).toInt();
        }
        EXPECT_NE(m_port, 0) << "the FTP peer did not start";
    }
    ~FtpPeer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    int port() const { return m_port; }
    QString host() const { return m_host; }
    // Every byte that passed the relay, control and data, both ways.
    QByteArray record() const {
        QFile file(recordPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("wire.bin")); }
    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    // The server's self-signed certificate, when it serves TLS.
    QString caFile() const { return m_dir.filePath(QStringLiteral("ftp-ca.pem")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("ftp.log")); }

    // Puts a file on the server; `path` is relative to the account's home.
    void put(const QString& path, const QByteArray& content) const {
        const QString full = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The commands received, in order, as the server logged them ("RETR /HelpZelvanni//x").
    QStringList commands() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype at = line.indexOf("<- ");
            if (at >= 0)
                out << QString::fromUtf8(line.mid(at + 3)).trimmed();
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_host = QStringLiteral("127.0.0.1");
};

} // namespace HelpZelvanni::Test
