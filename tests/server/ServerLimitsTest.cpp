// clouddb-server against clients that would hold it: links that stay silent, streams announced
// and never sent, too many links from one place, statements larger than the memory budget.
// Each ends with a clear Italian line or a closed link, and everyone else is still served.
#include "ServerTestSupport.h"

#include "CloudDb.h"
#include "Database.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace ServerTest;
using Kestova::CloudDb::Server::Database;
using ET = TCloudDbTcpIpEncryptionType;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed time as a double, so it can be checked against fractional bounds such as 0.9 s.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads the VmRSS line of Linux's /proc/<pid>/status, which is given in kB. stoul skips the spaces
// after the tag and stops at " kB". It throws when the line is absent.
std::size_t residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoul(line.substr(6));
        }
    }
    throw std::runtime_error("no VmRSS");
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A link that connects and then sends nothing at all.
class SilentLink {
public:
    // Connects to loopback only. The receive time-out makes read_some fail after ten seconds
    // instead of blocking forever, and closedByServer depends on that.
    explicit SilentLink(unsigned short port) : m_socket(m_io) {
        m_socket.connect({asio::ip::make_address("127.0.0.1"), port});
        timeval timeout{10, 0};
        ::setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    // Reads until the server closes the link; false when it stayed open for ten seconds.
    bool closedByServer() {
        // Whatever the server sends, such as its greeting, is read and thrown away until the link
        // ends or the time-out fires.
        char chunk[256];
        while (true) {
            asio::error_code error;
            m_socket.read_some(asio::buffer(chunk), error);
            // End of file or a reset both count as the server closing the link. Any other error,
            // including the time-out, means it stayed open.
            if (error == asio::error::eof || error == asio::error::connection_reset) {
                return true;
            }
            if (error) {
                return false;
            }
        }
    }

private:
    // Declared before m_socket so it is built first; the socket's constructor takes it.
    asio::io_context m_io;
    asio::ip::tcp::socket m_socket;
};

class ServerLimits : public ::testing::Test {
protected:
    // One demo database file is built once and shared by every test in the suite. Each test starts
    // its own server on it.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        Database::createFromScripts(
            s_dir->path() / "demo.sqlite",
            {sourceDir() / "server/demo/schema.sql", sourceDir() / "server/demo/data.sql"});
    }
    static void TearDownTestSuite() { delete s_dir; }

    // Port 0 lets the server pick a free port, which ServerProcess::port then reports.
    static std::vector<std::string> args(const std::vector<std::string>& extra) {
        std::vector<std::string> all = {"--port", "0", "--db",
                                        (s_dir->path() / "demo.sqlite").string()};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // A client that logs in and counts the states of the demo database.
    static void expectServed(unsigned short port) {
        // Because it uses ASSERT, a failed login only returns from this helper; the failure is
        // still recorded against the calling test.
        Client client(port);
        client.handshake(ET::etEncryptAndCompress);
        client.connectDb();
        ASSERT_EQ(client.readLine(), "OK");
        client.sendCommand("SELECT", "SELECT COUNT(*) AS n FROM GATStati\r\n");
        EXPECT_FALSE(client.readStream().empty());
    }

    static inline TempDir* s_dir = nullptr;
};

TEST_F(ServerLimits, silentAndIdleLinksAreClosedAtTheirTimeOutWhileOthersAreServed) {
    // The time-outs come from the configuration file's [server] section, the database with a
    // path taken from the file's folder.
    const auto config = s_dir->path() / "tempi.conf";
    std::ofstream(config) << "# prova\n[server]\nhandshake-timeout-s = 1\nidle-timeout-s = 2\n"
                             "max-clients-per-address = 100\ndb = demo.sqlite\n";
    ServerProcess server({"--config", config.string(), "--port", "0"});

    const auto start = Clock::now();
    std::vector<std::unique_ptr<SilentLink>> silent;
    // Forty links that never begin the handshake, all from the same address.
    for (int k = 0; k < 40; ++k) {
        silent.push_back(std::make_unique<SilentLink>(server.port()));
    }
    Client idle(server.port());
    // This link completes the handshake and then sends nothing, so the idle time-out applies to it
    // rather than the handshake time-out.
    idle.handshake(ET::etNone);
    const auto idleSince = Clock::now();

    // Another client must be served while all forty silent links are still open.
    expectServed(server.port());

    for (auto& link : silent) {
        EXPECT_TRUE(link->closedByServer());
    }
    // The silent links must close near the 1 s handshake time-out. 0.9 allows for timer slack; 4.0
    // allows for a loaded machine.
    const double silentClosed = secondsSince(start);
    EXPECT_GE(silentClosed, 0.9);
    EXPECT_LT(silentClosed, 4.0);
    EXPECT_TRUE(idle.closedByServer());
    const double idleClosed = secondsSince(idleSince);
    // The idle link is timed from the end of its handshake and must last about its 2 s.
    EXPECT_GE(idleClosed, 1.9);
    EXPECT_LT(idleClosed, 5.0);

    // Once the time-outs have fired, the server must still be serving.
    expectServed(server.port());
}

TEST_F(ServerLimits, streamAnnouncedAndNeverSentTakesNoMemoryAndEndsAtTheIdleTime) {
    ServerProcess server(args({"--idle-timeout-s", "2"}));
    // Resident memory before any link announces a stream is the baseline for the limit below.
    const std::size_t before = residentKiB(server.pid());
    // 30 links announce 60 MiB each and send ten bytes of it.
    std::vector<std::unique_ptr<Client>> liars;
    for (int k = 0; k < 30; ++k) {
        auto client = std::make_unique<Client>(server.port());
        client->handshake(ET::etNone);
        // "SELECT\r\n" is followed by a four-byte big-endian length, 0x03C00000 = 62914560 bytes =
        // 60 MiB, then only ten bytes of data. The explicit length 12 is needed because the
        // literal contains a zero byte.
        client->sendRaw(std::string("SELECT\r\n\x03\xC0\x00\x00", 12) + std::string(10, 'x'));
        liars.push_back(std::move(client));
    }
    expectServed(server.port());
    const std::size_t during = residentKiB(server.pid());
    // Thirty announced streams would be 1800 MiB if the server reserved them up front; only 16 MiB
    // (16 × 1024 KiB) of growth is allowed.
    EXPECT_LT(during, before + 16 * 1024) << "KiB before " << before << ", during " << during;

    const auto start = Clock::now();
    for (auto& client : liars) {
        // The half-sent streams are dropped at the 2 s idle time, well inside the 4 s checked
        // below.
        EXPECT_TRUE(client->closedByServer());
    }
    EXPECT_LT(secondsSince(start), 4.0);
    expectServed(server.port());
}

// One way of crowding the server: the option that sets a limit of two, and the exact refusal the
// client must receive.
struct Crowding {
    const char* name;
    std::vector<std::string> options;
    std::string refusal;
};

class ServerCrowded : public ServerLimits, public ::testing::WithParamInterface<Crowding> {};

// Through the client library, as the help desk program meets it.
TEST_P(ServerCrowded, refusalTextReachesTheClient) {
    // Each case sets one limit to 2, so the third open must fail.
    ServerProcess server(args(GetParam().options));
    // Goes through TXCloudConnection rather than the wire helpers. A refused Open surfaces as
    // EXCloudDatabaseException carrying the server's text.
    auto open = [&](const std::string& name) {
        auto connection = std::make_unique<TXCloudConnection>();
        connection->SetConnectionName(name);
        connection->SetHost("127.0.0.1");
        connection->SetPort(server.port());
        connection->SetDatabaseName("Help_Zelvanni");
        connection->SetUserName("help_zelvanni");
        connection->SetPassword("%91!~~Rm");
        connection->SetEncryptionType(ET::etEncryptAndCompress);
        connection->Open();
        return connection;
    };
    auto first = open("Affollato1");
    auto second = open("Affollato2");
    try {
        open("Affollato3");
        FAIL() << "a third link was accepted";
    } catch (const EXCloudDatabaseException& e) {
        // The refusal must arrive unchanged as the exception's message.
        EXPECT_EQ(std::string(e.what()), GetParam().refusal);
    }
    // A place given back is free for the next client.
    first->Close();
    first.reset();
    std::unique_ptr<TXCloudConnection> third;
    for (int k = 0; k < 50 && !third; ++k) {
        try {
            third = open("Affollato4");
        } catch (const EXCloudDatabaseException&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(third);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, ServerCrowded,
    ::testing::Values(
        Crowding{"perAddress",
                 {"--max-clients-per-address", "2"},
                 "Troppi collegamenti al server da questo indirizzo (al massimo 2): chiudere "
                 "qualche programma o riprovare più tardi."},
        Crowding{"global",
                 {"--max-clients", "2"},
                 "Troppi client collegati al server: riprovare più tardi."}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerLimits, statementOverTheMemoryBudgetIsRefusedAndTheLinkStaysUsable) {
    // A 4 MB budget and a single worker.
    ServerProcess server(args({"--max-memory-mb", "4", "--workers", "1"}));
    Client client(server.port());
    client.handshake(ET::etCompress);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");

    // A recursive CTE that counts from 1 to the number snprintf puts in place of %d.
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d)\r\n";
    struct Case {
        int rows;
        const char* select;
        const char* refusal; // start of the error line
    };
    // First case: 200000 rows of 80-digit text is about 16 MB of text, over the 4 MB budget.
    // Second case: the one 200-character value sets the field size, and 40000 rows of 200
    // characters is about 8 MB, although the rows themselves are small.
    const Case cases[] = {
        // The rows alone pass the budget.
        {200000, "SELECT i, printf('%080d', i) AS t FROM n\r\n",
         "Il risultato dell'istruzione supera il limite di "},
        // Few bytes of rows, but one long text makes every row's fixed-size field long.
        {40000, "SELECT i, CASE WHEN i = 1 THEN printf('%0200d', i) ELSE '' END AS t FROM n\r\n",
         "La risposta all'istruzione (circa "},
    };
    for (const Case& c : cases) {
        char head[200];
        std::snprintf(head, sizeof head, numbers.c_str(), c.rows);
        client.sendCommand("SELECT", head + std::string(c.select));
        const std::string line = client.readLine();
        // rfind with position 0 is a starts-with test; only the start of the line is fixed.
        EXPECT_EQ(line.rfind(c.refusal, 0), 0u) << line;

        // Same link, a small statement; and another client too.
        client.sendCommand("SELECT", "SELECT idstato FROM GATStati\r\n");
        EXPECT_FALSE(client.readStream().empty());
        expectServed(server.port());
    }

    // A command stream larger than the whole budget is read to its end without being kept,
    // and refused; its link stays in step. Enciphered only, so it travels at its full size.
    Client big(server.port());
    big.handshake(ET::etEncrypt);
    big.connectDb();
    ASSERT_EQ(big.readLine(), "OK");
    // 6 << 20 is 6 MiB of comment, larger than the 4 MB budget. The etEncrypt mode at 462 keeps it
    // from being compressed down.
    big.sendCommand("SELECT", "SELECT 1 -- " + std::string(6 << 20, 'x') + "\r\n");
    // The server reads the whole stream before refusing, so the next command on this link is read
    // from its true start.
    EXPECT_EQ(big.readLine(),
              "Memoria del server esaurita: riprovare più tardi o ridurre la richiesta.");
    big.sendCommand("SELECT", "SELECT idstato FROM GATStati\r\n");
    EXPECT_FALSE(big.readStream().empty());
}

TEST_F(ServerLimits, linesAreMeasuredAsTheClientMeasuresThemAndUnknownWordsEchoedWhole) {
    ServerProcess server(args({}));
    Client client(server.port());
    client.handshake(ET::etNone);

    // 5000 letters plus a UTF-8 è; the unknown word must come back whole in the error.
    const std::string word = "RIPRISTINA-" + std::string(5000, 'z') + "-\xC3\xA8";
    client.sendLine(word);
    EXPECT_EQ(client.readLine(), "Comando sconosciuto: \"" + word + "\".");

    // The longest line the client accepts, its CR not counted: answered, and the answer itself
    // fits the same limit.
    client.sendLine(std::string(16384, 'Q'));
    const auto raw = client.readRawLine();
    ASSERT_TRUE(raw);
    // 16384 bytes plus one for the line's CR: the answer fits the same limit the client applies.
    EXPECT_LE(raw->size(), 16384u + 1);
    // A line that is long but within the limit is answered with its byte count and the start of
    // its echo.
    EXPECT_EQ(raw->rfind("Comando sconosciuto di 16384 byte: \"QQQ", 0), 0u) << *raw;

    client.sendLine(std::string(16385, 'Q'));
    // One byte over the limit is reported, and then the link is closed.
    EXPECT_EQ(client.readLine(), "Riga troppo lunga.");
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(ServerLimits, logHasOneLinePerConnectionRefusalAndFailedStatementButNoPassword) {
    const auto logFile = s_dir->path() / "server.log";
    {
        // Logging on, and at most one link per address, so the second client below is refused.
        ServerProcess server(args({"--log", "--max-clients-per-address", "1"}), logFile);
        Client client(server.port());
        client.handshake(ET::etEncrypt);
        client.connectDb();
        ASSERT_EQ(client.readLine(), "OK");
        client.sendCommand("SELECT", "SELECT * FROM Assente\r\n");
        EXPECT_EQ(client.readLine(), "Errore SQL: no such table: Assente");
        // This client comes from the same address as the one already logged in, so its login is
        // refused. Its reply is read only to let the refusal reach the log.
        Client refused(server.port());
        refused.handshake(ET::etNone);
        refused.connectDb();
        refused.readLine();
        // The server is stopped inside the block, so the log is complete before it is read.
        EXPECT_EQ(server.stop(), 0);
    }
    const std::string log = readFile(logFile);
    // Counts the matches of a regular expression in the whole log.
    const auto count = [&](const std::string& pattern) {
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(log.begin(), log.end(), re),
                             std::sregex_iterator());
    };
    // The pattern ends at the newline, so the refused connection's line, which goes on with
    // "rifiutata", is not counted here.
    EXPECT_EQ(count(R"(connessione da 127\.0\.0\.1:\d+\n)"), 1) << log;
    EXPECT_EQ(count(R"(connessione da 127\.0\.0\.1:\d+ rifiutata: Troppi collegamenti)"), 1) << log;
    EXPECT_EQ(count(R"(comando non riuscito \(utente "help_zelvanni"\): Errore SQL: no such )"
                    R"(table: Assente)"),
              1)
        << log;
    // The login password must appear nowhere in the log.
    EXPECT_EQ(log.find("%91!~~Rm"), std::string::npos);
}

TEST(ServerProgram, helpPrintsEveryOptionAndTheShippedConfigurationDocumentsThem) {
    // The shipped file is read before the help is printed: its [server] keys must all parse.
    const std::string command = std::string(HZ_SERVER_EXE) + " --config '" +
                                (sourceDir() / "server/clouddb-server.conf").string() + "' --help";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string usage;
    char chunk[4096];
    // Collects the whole help text up to end of file.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        usage.append(chunk, n);
    }
    // pclose returns a wait status, which must show a normal exit with code 0.
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string config = readFile(sourceDir() / "server/clouddb-server.conf");
    int options = 0;
    std::istringstream lines(usage);
    // Option lines start with two spaces and "--". The name runs from offset 4 to the next space,
    // so "  --port N" gives "port".
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) != 0) {
            continue;
        }
        const std::string name = line.substr(4, line.find(' ', 4) - 4);
        ++options;
        // help and config are not keys of the configuration file.
        if (name == "help" || name == "config") {
            continue;
        }
        // Each key must appear at the start of a line, either active or commented out with "#" or
        // "# ".
        EXPECT_TRUE(std::regex_search(config, std::regex("\\n#? ?" + name + " = ")))
            << name << " is not in the configuration file";
    }
    // A lower bound, so that a change in the help format that matches no lines at all still fails.
    EXPECT_GE(options, 15);
}

} // namespace
