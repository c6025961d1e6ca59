// Shared pieces of the interventions tests: the reference server on the small fixtures, a
// program folder per test, and a TCP relay that can cut or stall the server's answer.
#pragma once

#include "../server/ServerTestSupport.h"
#include "QtPrinters.h"

#include "InterventionsContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>

namespace InterventionsTest {

inline std::string sourceFile(const char* relative) {
    return (ServerTest::sourceDir() / relative).string();
}

// The reference server on a fresh database made from `scripts` (the demo schema and the
// fixtures by default).
class FixtureServer {
public:
    explicit FixtureServer(std::vector<const char*> scripts =
                               {"server/demo/schema.sql", "tests/interventions/data/fixtures.sql"},
                           std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--port", "0", "--db",
                                         (m_dir.path() / "fixtures.sqlite").string()};
        for (const char* script : scripts) {
            args.push_back("--init-sql");
            args.push_back(sourceFile(script));
        }
        args.insert(args.end(), extra.begin(), extra.end());
        m_process = std::make_unique<ServerTest::ServerProcess>(args);
    }
    int port() const { return m_process->port(); }

private:
    ServerTest::TempDir m_dir;
    std::unique_ptr<ServerTest::ServerProcess> m_process;
};

// A program folder with its company-data file.
class ProgramFolder {
public:
    explicit ProgramFolder(const QString& assDefault) {
        QFile f(m_dir.filePath(QStringLiteral("AssDefault.ini")));
        if (f.open(QIODevice::WriteOnly))
            f.write(assDefault.toUtf8());
    }
    QString path() const { return m_dir.path(); }
    QString assDefault() const { return m_dir.filePath(QStringLiteral("AssDefault.ini")); }
    QByteArray assDefaultBytes() const {
        QFile f(assDefault());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

inline QString companyFile(const QString& vat) {
    return QStringLiteral("[Dati]\r\nIdAzienda=%1\r\n").arg(vat);
}

// Relays one client to the server on the user-interface thread's event loop (which keeps
// running while the window waits). Cut: after the server's first "STREAMREADY" only a few more
// bytes pass, then both links close. Stall: from that point nothing more passes.
class Relay : public QObject {
public:
    enum class Mode { Cut, Stall, Silent };

    Relay(int serverPort, Mode mode) : m_serverPort(serverPort), m_mode(mode) {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    int port() const { return m_listener.serverPort(); }

private:
    void accept() {
        m_client = m_listener.nextPendingConnection();
        if (m_mode == Mode::Silent)
            return;
        m_server = new QTcpSocket(this);
        m_server->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_serverPort));
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            m_pending += m_client->readAll();
            if (m_server->state() == QAbstractSocket::ConnectedState) {
                m_server->write(m_pending);
                m_pending.clear();
            }
        });
        connect(m_server, &QTcpSocket::connected, this, [this] {
            m_server->write(m_pending);
            m_pending.clear();
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] { fromServer(); });
    }

    void fromServer() {
        const QByteArray data = m_server->readAll();
        if (m_cutAt < 0) {
            m_seen += data;
            const qsizetype at = m_seen.indexOf("STREAMREADY");
            if (at < 0) {
                m_client->write(data);
                return;
            }
            // Everything up to the status line and a few bytes of the stream get through.
            m_cutAt = at + 20;
            const qsizetype alreadySent = m_seen.size() - data.size();
            m_client->write(m_seen.mid(alreadySent, m_cutAt - alreadySent));
            m_client->flush();
            if (m_mode == Mode::Cut) {
                m_client->disconnectFromHost();
                m_server->abort();
            }
        }
    }

    QTcpServer m_listener;
    QTcpSocket* m_client = nullptr;
    QTcpSocket* m_server = nullptr;
    QByteArray m_pending;
    QByteArray m_seen;
    qsizetype m_cutAt = -1;
    int m_serverPort;
    Mode m_mode;
};

} // namespace InterventionsTest
