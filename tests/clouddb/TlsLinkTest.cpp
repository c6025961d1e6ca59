// The cloud link over TLS against the reference server: every mode inside TLS, certificates
// that must be refused, a TLS client meeting a plain server and the reverse, and a relay that
// records the bytes on the wire to show that the account's password no longer travels in clear.
#include "../server/ServerTestSupport.h"

#include "CloudDb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace Kestova::CloudDb;
namespace fs = std::filesystem;

namespace {

const char* const kPassword = "%91!~~Rm";

// Certificates made once for the whole file by the same script the demo uses.
class Certificates {
public:
    // A function-local static is built on the first call, and every test in the file then shares
    // the same certificates. If the script fails, the constructor throws and initialisation is not
    // complete, so the next call tries again.
    static const Certificates& get() {
        static const Certificates certificates;
        return certificates;
    }
    fs::path ca() const { return m_dir.path() / "ca" / "ca.crt"; }
    fs::path otherCa() const { return m_dir.path() / "other-ca" / "ca.crt"; }
    // Signed by ca() for localhost and 127.0.0.1.
    std::vector<std::string> serverArgs() const { return args("server"); }
    // Signed by ca() for another name.
    std::vector<std::string> otherNameArgs() const { return args("other-name"); }

private:
    // The two certificates made under "ca" share one authority. The one under "other-ca" exists so
    // that otherCa() names an authority that signed neither server certificate. The third argument
    // gives extra names for the certificate, which makes "other-name" valid for a name the tests
    // never connect to.
    Certificates() {
        make("ca", "server", "");
        make("ca", "other-name", "DNS:altro.example");
        make("other-ca", "foreign", "");
    }
    // Builds one shell line from the script, the authority directory, the output prefix and the
    // extra names. An empty `names` only leaves a trailing space. A non-zero exit status throws,
    // which aborts the static initialisation in get().
    void make(const std::string& ca, const std::string& name, const std::string& names) const {
        const std::string cmd = (ServerTest::sourceDir() / "scripts/make-tls-cert.sh").string() +
                                " " + (m_dir.path() / ca).string() + " " +
                                (m_dir.path() / name).string() + " " + names;
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot make certificates: " + cmd);
    }
    // The server options point at the .crt and .key files that make() wrote under the prefix
    // `name` in the same temporary directory.
    std::vector<std::string> args(const std::string& name) const {
        return {"--tls-cert", (m_dir.path() / (name + ".crt")).string(), "--tls-key",
                (m_dir.path() / (name + ".key")).string()};
    }
    ServerTest::TempDir m_dir;
};

// The temporary directory is declared before the process, so members are destroyed in reverse
// order: the server process goes first, and only then is the directory holding its database
// removed.
struct DemoServer {
    ServerTest::TempDir dir;
    std::unique_ptr<ServerTest::ServerProcess> process;

    explicit DemoServer(const std::vector<std::string>& extra) {
        const auto demo = ServerTest::sourceDir() / "server" / "demo";
        // Port 0 lets the server pick a free port, which process->port() reads back afterwards.
        std::vector<std::string> args = {"--port",     "0",
                                         "--db",       (dir.path() / "demo.sqlite").string(),
                                         "--init-sql", (demo / "schema.sql").string(),
                                         "--init-sql", (demo / "data.sql").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        process = std::make_unique<ServerTest::ServerProcess>(args);
    }
    unsigned short port() const { return process->port(); }
};

void configure(TXCloudConnection& c, const std::string& host, unsigned short port,
               TCloudDbTcpIpEncryptionType mode, const TlsSettings& tls) {
    c.SetConnectionName("QN7");
    c.SetHost(host);
    c.SetPort(port);
    c.SetDatabaseName("Help_Zelvanni");
    c.SetUserName("help_zelvanni");
    c.SetPassword(kPassword);
    c.SetEncryptionType(mode);
    c.SetTls(tls);
    // The 5 s connect timeout is the default for every case; the mismatch test lowers it to 2 s
    // after calling configure, because the later setter wins.
    c.SetConnectTimeout(std::chrono::seconds(5));
    c.SetReadTimeout(std::chrono::seconds(20));
}

// Opens the connection and the demo company's interventions; returns the row count.
int openInterventions(TXCloudConnection& conn) {
    conn.Open();
    TXCloudQuery query;
    query.SetConnectionName("QN7");
    query.SetSQLText("SELECT id, title, description FROM GATInterventi ORDER BY id");
    query.Open();
    const int rows = query.RecordCount();
    query.Close();
    conn.Close();
    return rows;
}

// Passes one client's link on to a server and keeps every byte that crosses it, both ways.
class RecordingRelay {
public:
    // async_accept is armed only once and never again, so the relay serves exactly one client
    // link. All handlers run on m_thread, the only caller of m_io.run().
    explicit RecordingRelay(unsigned short target) : m_target(target) {
        const asio::ip::tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(local.protocol());
        m_acceptor.bind(local);
        m_acceptor.listen();
        m_acceptor.async_accept([this](asio::error_code error, asio::ip::tcp::socket socket) {
            if (!error)
                join(std::move(socket));
        });
        m_thread = std::thread([this] { m_io.run(); });
    }
    // Stopping the context abandons any pending reads. The sockets are closed by the member
    // destructors, which run after the thread has been joined, so no handler can touch them.
    ~RecordingRelay() {
        m_io.stop();
        m_thread.join();
    }

    // After binding to port 0, the real port is read back from the acceptor.
    unsigned short port() const { return m_acceptor.local_endpoint().port(); }

    // Everything that crossed, once both sides have ended the link.
    std::string recorded() {
        // get_future may be called only once on a std::promise, so recorded() is good for one call
        // per relay. It waits up to 10 s for both directions to report their end.
        if (m_finished.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("the relayed link did not end");
        const std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    // Each Direction holds pointers to the relay's own sockets. The read handler captures the
    // Direction by reference, so m_up and m_down must live as long as the io thread runs, which
    // they do as members.
    struct Direction {
        asio::ip::tcp::socket* from;
        asio::ip::tcp::socket* to;
        std::array<char, 16384> chunk{};
    };

    // The connection to the real server is made synchronously on the io thread, before either
    // direction starts reading.
    void join(asio::ip::tcp::socket client) {
        m_client = std::move(client);
        m_server.connect({asio::ip::make_address("127.0.0.1"), m_target});
        m_up = {&m_client, &m_server, {}};
        m_down = {&m_server, &m_client, {}};
        pump(m_up);
        pump(m_down);
    }

    // Each direction re-arms itself after forwarding a chunk. On any read error, including end of
    // stream when the peer shuts down its sending side, it shuts down sending on the other socket
    // so the far end sees the close too. When the second direction ends, the promise is set.
    void pump(Direction& d) {
        d.from->async_read_some(
            asio::buffer(d.chunk), [this, &d](asio::error_code error, std::size_t n) {
                asio::error_code ignored;
                if (error) {
                    d.to->shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
                    // m_ended is changed only on the io thread, so it needs no lock. m_bytes is
                    // read by recorded() on the test thread, hence the mutex around the append.
                    if (++m_ended == 2)
                        m_finished.set_value();
                    return;
                }
                {
                    const std::lock_guard lock(m_mutex);
                    // Chunks from both directions are appended in the order their handlers run, so
                    // the record mixes the two directions. It serves substring searches, not
                    // replay.
                    m_bytes.append(d.chunk.data(), n);
                }
                // Write errors are ignored here; a broken link shows up as an error on the next
                // read.
                asio::write(*d.to, asio::buffer(d.chunk.data(), n), ignored);
                pump(d);
            });
    }

    unsigned short m_target;
    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor{m_io};
    asio::ip::tcp::socket m_client{m_io};
    asio::ip::tcp::socket m_server{m_io};
    Direction m_up{};
    Direction m_down{};
    int m_ended = 0;
    std::promise<void> m_finished;
    std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

// On success the marker text is returned instead of an error message, so the caller's substring
// check fails and prints that the open did not fail.
std::string failureOf(TXCloudConnection& conn) {
    try {
        conn.Open();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(aperta senza errori)";
}

using Clock = std::chrono::steady_clock;

} // namespace

TEST(TlsLink, InterventionsInEveryModeThroughTls) {
    const auto& certs = Certificates::get();
    DemoServer server(certs.serverArgs());
    // The plain server sits in an inner scope, so it is stopped before the TLS cases run, and only
    // its row count is kept.
    int plainRows = 0;
    {
        // The same rows as without TLS: the protocol inside is unchanged.
        DemoServer plain({});
        TXCloudConnection conn;
        configure(conn, "127.0.0.1", plain.port(), TCloudDbTcpIpEncryptionType::etNone, {});
        plainRows = openInterventions(conn);
        ASSERT_GT(plainRows, 1);
    }
    // The certificate names both the address and the host name.
    const struct {
        int mode;
        const char* host;
    } cases[] = {
        {0, "127.0.0.1"}, {1, "127.0.0.1"}, {2, "127.0.0.1"}, {3, "127.0.0.1"}, {3, "localhost"}};
    for (const auto& c : cases) {
        TXCloudConnection conn;
        configure(conn, c.host, server.port(), static_cast<TCloudDbTcpIpEncryptionType>(c.mode),
                  {true, certs.ca().string()});
        EXPECT_EQ(openInterventions(conn), plainRows) << "mode " << c.mode << " " << c.host;
    }
}

TEST(TlsLink, CertificatesThatMustBeRefused) {
    const auto& certs = Certificates::get();
    DemoServer server(certs.serverArgs());
    DemoServer otherName(certs.otherNameArgs());
    const struct {
        const char* what;
        unsigned short port;
        std::string caFile;
        const char* message;
    } cases[] = {
        {"another authority", server.port(), certs.otherCa().string(),
         "è stato rifiutato: non è firmato da un'autorità attendibile."},
        // The system's authorities know nothing of the test's own.
        {"system authorities", server.port(), "",
         "è stato rifiutato: non è firmato da un'autorità attendibile."},
        {"another name", otherName.port(), certs.ca().string(),
         "è stato rifiutato: è intestato a un altro nome."},
        {"missing CA file", server.port(), "/nessuna/cartella/ca.crt",
         "Impossibile usare le autorità di certificazione /nessuna/cartella/ca.crt per TLS"},
    };
    // Every refused case must also leave the connection closed. The empty caFile case, per its
    // comment, falls back on the system's authorities.
    for (const auto& c : cases) {
        TXCloudConnection conn;
        configure(conn, "127.0.0.1", c.port, TCloudDbTcpIpEncryptionType::etEncryptAndCompress,
                  {true, c.caFile});
        const std::string message = failureOf(conn);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_FALSE(conn.Connected()) << c.what;
    }
    // The server still serves a client that trusts it.
    TXCloudConnection conn;
    configure(conn, "localhost", server.port(), TCloudDbTcpIpEncryptionType::etNone,
              {true, certs.ca().string()});
    EXPECT_GT(openInterventions(conn), 1);
}

TEST(TlsLink, MismatchedEndsFailWithinTheConnectTimeOut) {
    const auto& certs = Certificates::get();
    DemoServer tlsServer(certs.serverArgs());
    // This server gives up on a silent client before the client gives up on it.
    std::vector<std::string> quick = certs.serverArgs();
    // With a 1 s handshake limit, this server closes before the client's 2 s connect timeout
    // expires. That produces the "closed without introducing itself" message, rather than the "did
    // not introduce itself within 2 seconds" one.
    quick.insert(quick.end(), {"--handshake-timeout-s", "1"});
    DemoServer quickTlsServer(quick);
    DemoServer plainServer({});
    const struct {
        const char* what;
        unsigned short port;
        bool tls;
        const char* message;
    } cases[] = {
        {"TLS client, plain server", plainServer.port(), true,
         "Collegamento TLS con il server 127.0.0.1:%p non riuscito, il server potrebbe non usare "
         "TLS"},
        {"plain client, TLS server", tlsServer.port(), false,
         "Il server 127.0.0.1:%p non si è presentato entro 2 secondi: potrebbe richiedere un "
         "collegamento TLS."},
        {"plain client, TLS server that hangs up first", quickTlsServer.port(), false,
         "Il server 127.0.0.1:%p ha chiuso la connessione senza presentarsi: potrebbe richiedere "
         "un collegamento TLS."},
    };
    for (const auto& c : cases) {
        std::string expected = c.message;
        expected.replace(expected.find("%p"), 2, std::to_string(c.port));
        TXCloudConnection conn;
        configure(conn, "127.0.0.1", c.port, TCloudDbTcpIpEncryptionType::etEncryptAndCompress,
                  {c.tls, certs.ca().string()});
        conn.SetConnectTimeout(std::chrono::seconds(2));
        const auto start = Clock::now();
        const std::string message = failureOf(conn);
        const auto took = Clock::now() - start;
        EXPECT_EQ(message.substr(0, expected.size()), expected) << c.what;
        // The server would wait 10 s: what ends the link is the client's own 2 s, or the quick
        // server.
        EXPECT_LT(took, std::chrono::milliseconds(3500)) << c.what;
        EXPECT_FALSE(conn.Proxy().Transport().IsConnected()) << c.what;
    }
}

TEST(TlsLink, PasswordNeverCrossesTheWireInClearWithTls) {
    const auto& certs = Certificates::get();
    const struct {
        bool tls;
        bool passwordSeen;
    } cases[] = {{false, true}, {true, false}}; // without TLS, mode 0 shows the check can fail
    for (const auto& c : cases) {
        DemoServer server(c.tls ? certs.serverArgs() : std::vector<std::string>{});
        RecordingRelay relay(server.port());
        TXCloudConnection conn;
        configure(conn, "127.0.0.1", relay.port(), TCloudDbTcpIpEncryptionType::etNone,
                  {c.tls, certs.ca().string()});
        EXPECT_GT(openInterventions(conn), 1);
        const std::string wire = relay.recorded();
        EXPECT_EQ(wire.find(kPassword) != std::string::npos, c.passwordSeen) << "tls " << c.tls;
        // Nor the rows: a title of the demo company's interventions.
        EXPECT_EQ(wire.find("Cartella condivisa") != std::string::npos, !c.tls) << "tls " << c.tls;
    }
}

TEST(TlsLink, CommandLineClientWithTls) {
    const auto& certs = Certificates::get();
    DemoServer server(certs.serverArgs());
    // --timeout-s 2 bounds the case of a plain client against the TLS server. Each case then
    // appends its options after the shared SQL.
    const std::string base = std::string(HZ_CLI_EXE) + " --host localhost --port " +
                             std::to_string(server.port()) + " --user help_zelvanni --password '" +
                             kPassword +
                             "' --database Help_Zelvanni --timeout-s 2 --sql 'SELECT 7 AS n'";
    const struct {
        std::string options;
        int status;
        const char* output; // standard output, then standard error
    } cases[] = {
        {" --tls --ca-file " + certs.ca().string(), 0, "## 1\n#n\t"},
        {" --tls --ca-file " + certs.otherCa().string(), 1, "è stato rifiutato"},
        {"", 1, "potrebbe richiedere un collegamento TLS"},
        {" --ca-file " + certs.ca().string(), 1, "--ca-file vale solo con --tls."},
    };
    for (const auto& c : cases) {
        std::string out;
        // 2>&1 merges standard error into the captured stream, so the expected text may come from
        // either stream. The exit status is read from pclose, with -1 when the process did not
        // exit normally.
        FILE* p = ::popen((base + c.options + " 2>&1").c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        const int raw = ::pclose(p);
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << c.options << "\n" << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << c.options << "\n" << out;
    }
}
