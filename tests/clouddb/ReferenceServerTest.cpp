// The client against the reference server over its demo database: the interventions
// statement, the exchanges per open for protocol versions 100 and 101, error lines, and the
// command-line client as a black box.
#include "../server/ServerTestSupport.h"

#include "CloudDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Kestova::CloudDb;

namespace {

const std::vector<std::string> kInterventi = ServerTest::interventionsStatement();

struct Demo {
    ServerTest::TempDir dir;
    std::unique_ptr<ServerTest::ServerProcess> server;

    explicit Demo(const char* version, const std::vector<std::string>& extra = {}) {
        const auto demo = ServerTest::sourceDir() / "server" / "demo";
        std::vector<std::string> args = {"--port",
                                         "0",
                                         "--protocol-version",
                                         version,
                                         "--db",
                                         (dir.path() / "demo.sqlite").string(),
                                         "--init-sql",
                                         (demo / "schema.sql").string(),
                                         "--init-sql",
                                         (demo / "data.sql").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<ServerTest::ServerProcess>(args);
    }

    // The command-line client's connection options for this server, or for a relay to it.
    std::string Cli(int port = 0) const {
        return std::string(HZ_CLI_EXE) + " --host 127.0.0.1 --port " +
               std::to_string(port != 0 ? port : server->port()) +
               " --user help_zelvanni --password '%91!~~Rm' --database Help_Zelvanni";
    }

    void Configure(TXCloudConnection& c, TCloudDbTcpIpEncryptionType mode) const {
        c.SetConnectionName("QN7");
        c.SetHost("127.0.0.1");
        c.SetPort(server->port());
        c.SetDatabaseName("Help_Zelvanni");
        c.SetUserName("help_zelvanni");
        c.SetPassword("%91!~~Rm");
        c.SetEncryptionType(mode);
        c.SetReadTimeout(std::chrono::seconds(20));
    }
};

// A relay on 127.0.0.1 to a server that passes bytes both ways at once but hands the server's
// close on to the client only `lateBy` after it: a server that closes right after its last line
// as seen by a client that sends its next statement before the close arrives.
class LateCloseRelay {
public:
    LateCloseRelay(int serverPort, std::chrono::milliseconds lateBy)
        : m_serverPort(serverPort), m_lateBy(lateBy),
          m_listener(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a = loopback(0);
        socklen_t size = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
            ::listen(m_listener, 8) != 0)
            ADD_FAILURE() << "relay: no listening socket";
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~LateCloseRelay() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join(); // after it, nothing adds to m_links
        ::close(m_listener);
        for (std::thread& t : m_links)
            t.join();
    }
    LateCloseRelay(const LateCloseRelay&) = delete;
    LateCloseRelay& operator=(const LateCloseRelay&) = delete;
    int port() const { return m_port; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return a;
    }
    // Copies until the end of `from`, then ends `to`'s sending side, `late` after when asked.
    static void pump(int from, int to, std::chrono::milliseconds late) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;)
            if (::send(to, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
        std::this_thread::sleep_for(late);
        ::shutdown(to, SHUT_WR);
    }
    void acceptLoop() {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in a = loopback(m_serverPort);
            if (::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            // Both ends are closed when the server's side has been handed on.
            std::thread toServer(
                [client, server] { pump(client, server, std::chrono::milliseconds(0)); });
            m_links.emplace_back(
                [client, server, late = m_lateBy, toServer = std::move(toServer)]() mutable {
                    pump(server, client, late);
                    ::shutdown(client, SHUT_RD);
                    toServer.join();
                    ::close(client);
                    ::close(server);
                });
        }
    }

    int m_serverPort;
    std::chrono::milliseconds m_lateBy;
    int m_listener;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_links; // added to by the accepting thread only
};

// Standard output of a shell command; its exit code in status.
std::string RunCommand(const std::string& cmd, int& status) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int raw = ::pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace

TEST(ReferenceServer, InterventionsQueryInEveryModeAndVersion) {
    for (const char* version : {"100", "101"}) {
        Demo demo(version);
        for (int mode = 0; mode <= 3; ++mode) {
            TXCloudConnection conn;
            demo.Configure(conn, static_cast<TCloudDbTcpIpEncryptionType>(mode));
            conn.Open();
            TXCloudQuery query;
            query.SetConnectionName("QN7");
            query.SetSQL(kInterventi);
            query.Prepare();
            // Rows come with the metadata only from a server above version 100.
            EXPECT_EQ(query.PrefetchedData().empty(), std::string(version) == "100");
            query.Open();
            ASSERT_TRUE(query.Active());
            EXPECT_EQ(query.FieldCount(), 13);
            EXPECT_EQ(query.Fields(0).FieldName(), "ID Intervento");
            ASSERT_GT(query.RecordCount(), 1) << version << " mode " << mode;
            std::int64_t previous = INT64_MAX;
            for (query.First(); !query.Eof(); query.Next()) {
                const auto id = query.FieldByName("ID Intervento").AsInteger();
                EXPECT_LE(id, previous);
                previous = id;
                EXPECT_LE(query.FieldByName("Titolo").AsString().size(), 60u);
            }
            // Closed and opened again without change: a SELECT brings the same rows.
            const int rows = query.RecordCount();
            query.Close();
            query.Open();
            EXPECT_EQ(query.RecordCount(), rows);
            conn.Close();
        }
    }
}

TEST(ReferenceServer, ErrorLinesLeaveTheConnectionUsable) {
    Demo demo("101");
    TXCloudConnection bad;
    demo.Configure(bad, TCloudDbTcpIpEncryptionType::etEncryptAndCompress);
    bad.SetPassword("sbagliata");
    bad.SetConnectionName("errata"); // the query below must find the good one
    EXPECT_THROW(bad.Open(), EXCloudDatabaseException);
    EXPECT_FALSE(bad.Proxy().Transport().IsConnected());

    TXCloudConnection conn;
    demo.Configure(conn, TCloudDbTcpIpEncryptionType::etEncryptAndCompress);
    conn.Open();
    TXCloudQuery query;
    query.SetConnectionName("QN7");
    query.SetSQLText("SELECT nessuna_colonna FROM nessuna_tabella");
    EXPECT_THROW(query.Open(), EXCloudDatabaseException);
    query.SetSQL(kInterventi);
    query.Open();
    EXPECT_GT(query.RecordCount(), 0);
}

// Field records of one-character names are 8 bytes; a reader that assumed at least 10 per record
// took the metadata for cut short and refused it with "Stream read error".
TEST(ReferenceServer, whenColumnNamesHaveOneCharacter_metadataIsNotRefusedAsCutShort) {
    for (const char* version : {"100", "101"}) {
        Demo demo(version);
        TXCloudConnection conn;
        demo.Configure(conn, TCloudDbTcpIpEncryptionType::etEncryptAndCompress);
        conn.Open();
        TXCloudQuery query;
        query.SetConnectionName("QN7");
        query.SetSQLText("SELECT 1 AS a, 2 AS b");
        ASSERT_NO_THROW(query.Open()) << version;
        ASSERT_EQ(query.FieldCount(), 2);
        EXPECT_EQ(query.Fields(0).FieldName(), "a");
        EXPECT_EQ(query.Fields(1).FieldName(), "b");
        ASSERT_EQ(query.RecordCount(), 1);
        EXPECT_EQ(query.FieldByName("a").AsInteger(), 1);
        EXPECT_EQ(query.FieldByName("b").AsInteger(), 2);
    }
}

TEST(ReferenceServer, CommandLineClientPrintsFieldsAndRows) {
    Demo demo("101");
    const std::string base = demo.Cli();
    int status = 0;
    const std::string out = RunCommand(
        base + " --mode 1 --sql \"SELECT idstato, dsstato FROM GATStati ORDER BY idstato\"",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("## 1\n#idstato\t", 0), 0u) << out;
    EXPECT_NE(out.find("\n#dsstato\t"), std::string::npos) << out;
    // Accented letters survive the 8-bit types the server picks for texts of its code page,
    // both a sized string and a memo.
    const std::string accented = RunCommand(
        base + " --sql \"SELECT title, description FROM GATInterventi WHERE id = 31245\"", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(accented.find("Cartella condivisa Qualità non accessibile"), std::string::npos)
        << accented;
    EXPECT_NE(accented.find("reparto qualità ricevono"), std::string::npos) << accented;
    const std::string err =
        RunCommand(base + " --sql \"SELECT * FROM manca\" 2>&1 >/dev/null", status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("## 1 ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;

    const std::string help = RunCommand(std::string(HZ_CLI_EXE) + " --help", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(help.rfind("Uso: clouddb-cli", 0), 0u) << help;
    EXPECT_NE(help.find("--sql-file"), std::string::npos) << help;
    RunCommand(std::string(HZ_CLI_EXE) + " --sql 2>/dev/null", status);
    EXPECT_EQ(status, 1);
}

TEST(ReferenceServer, CommandLineClientRunsRepeatedStatementsInOrder) {
    // A client stream longer than the server takes makes it drop the link. Its close reaches the
    // client late, as from a busy server, so the next statement goes out on the dead link.
    Demo demo("101", {"--max-stream-bytes", "1024"});
    const LateCloseRelay relay(demo.server->port(), std::chrono::milliseconds(300));
    ServerTest::TempDir dir;
    const auto file = dir.path() / "stati.sql";
    std::ofstream(file) << "SELECT idstato\r\nFROM GATStati\r\nWHERE idstato = 1\r\n";
    const std::string tooLong = "SELECT 3 AS c -- " + std::string(1500, 'x');
    int status = 0;
    const std::string out =
        RunCommand(demo.Cli(relay.port()) +
                       " --mode 0 --sql \"SELECT 1 AS a, 2 AS b\" --sql \"SELECT * FROM " +
                       "manca\" --sql-file " + file.string() + " --sql \"" + tooLong +
                       "\" --sql \"SELECT 5 AS e\" 2>" + (dir.path() / "err").string(),
                   status);
    EXPECT_EQ(status, 1);
    std::vector<std::string> lines;
    for (std::size_t at = 0, lf; (lf = out.find('\n', at)) != std::string::npos; at = lf + 1)
        lines.push_back(out.substr(at, lf - at));
    ASSERT_EQ(lines.size(), 12u) << out;
    EXPECT_EQ(lines[0], "## 1");
    EXPECT_EQ(lines[1].rfind("#a\t", 0), 0u) << out;
    EXPECT_EQ(lines[2].rfind("#b\t", 0), 0u) << out;
    EXPECT_EQ(lines[3], "1\t2");
    EXPECT_EQ(lines[4], "## 2"); // failed: nothing under it
    EXPECT_EQ(lines[5], "## 3");
    EXPECT_EQ(lines[6].rfind("#idstato\t", 0), 0u) << out;
    EXPECT_EQ(lines[7], "1");
    EXPECT_EQ(lines[8], "## 4");
    // The link dropped by the server is opened again for the statement after it, which is sent
    // again when it went out before the close arrived.
    EXPECT_EQ(lines[9], "## 5");
    EXPECT_EQ(lines[10].rfind("#e\t", 0), 0u) << out;
    EXPECT_EQ(lines[11], "5");

    std::ifstream errIn(dir.path() / "err");
    std::vector<std::string> errors;
    for (std::string line; std::getline(errIn, line);)
        errors.push_back(line);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("## 2 ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("## 4 ", 0), 0u) << errors[1];
}
