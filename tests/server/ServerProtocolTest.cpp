// clouddb-server as a black box: the real program on a free port with the demo database,
// spoken to through the client library's wire layer. Run once on SQLite and once on PostgreSQL
// (HZ_TEST_BACKEND=postgres).
#include "PostgresCluster.h"
#include "ServerTestSupport.h"

#include "Database.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace ServerTest;
using Kestova::CloudDb::Server::Database;
using Kestova::CloudDb::Server::ResultSet;
using ET = TCloudDbTcpIpEncryptionType;
using FT = TFieldType;

namespace {

// Loads the statement file and puts the literal in place of the first "@pivacli@" (9 characters).
// If the marker is missing, replace throws out_of_range. The result is rebuilt with CR LF after
// every line, the last one included.
std::string interventionsSql(const std::string& vatLiteral) {
    std::ifstream in(sourceDir() / "tests/server/data/interventi.sql", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    sql.replace(sql.find("@pivacli@"), 9, vatLiteral);
    // As the client sends it: every line followed by CR LF.
    std::string out;
    std::istringstream lines(sql);
    for (std::string line; std::getline(lines, line);) {
        out += line + "\r\n";
    }
    return out;
}

// Looks a field up by name and throws if it is absent. The returned reference points into m, so m
// must outlive it.
const TXCloudFieldMetaData& field(const TXCloudMetaData& m, const std::string& name) {
    for (const auto& f : m.Fields) {
        if (f.Name == name) {
            return f;
        }
    }
    throw std::runtime_error("no field " + name);
}

// Builds a well-formed record: the blob flag follows the type, and the bytes come from the
// client's own EncodeFieldValue. size only matters for fixed-width strings.
TXCloudParameter parameter(const std::string& name, FT type, const TXCloudVariant& value,
                           std::int32_t size = 0) {
    TXCloudParameter p;
    p.Name = name;
    p.DataType = type;
    p.IsBlob = IsBlobType(type);
    p.Data = EncodeFieldValue(type, size, value);
    return p;
}

class ServerProtocol : public ::testing::Test {
protected:
    // One server, speaking protocol 101, is shared by the whole suite. On PostgreSQL a fresh
    // database is created for it first.
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_dbFile = (s_dir->path() / "demo.sqlite").string();
        if (onPostgres()) {
            s_connInfo = PostgresCluster::instance().createDatabase();
        }
        s_server = new ServerProcess(serverArgs(101));
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
    }
    // The demo schema and data are given as init scripts. sqlite defaults to the backend of this
    // pass but can be forced, which the two-backend comparison does.
    static std::vector<std::string> serverArgs(int version, bool sqlite = !onPostgres()) {
        return {"--port",
                "0",
                "--protocol-version",
                std::to_string(version),
                sqlite ? "--db" : "--postgres",
                sqlite ? s_dbFile : s_connInfo,
                "--init-sql",
                (sourceDir() / "server/demo/schema.sql").string(),
                "--init-sql",
                (sourceDir() / "server/demo/data.sql").string()};
    }
    static unsigned short port() { return s_server->port(); }

    static inline TempDir* s_dir = nullptr;
    static inline std::string s_dbFile;
    static inline std::string s_connInfo;
    static inline ServerProcess* s_server = nullptr;
};

class EveryMode : public ServerProtocol, public ::testing::WithParamInterface<ET> {};

TEST_P(EveryMode, runsTheInterventionsQueryWithMetadataAndRows) {
    Client client(port());
    // A low threshold: the command itself travels compressed in the compressing modes.
    EXPECT_EQ(client.handshake(GetParam(), 100), "101");
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");

    client.sendCommand("METADATA", interventionsSql("'01234567890'"));
    const TXCloudMetaData metaData = readMetaData(client.readStream());
    // The interventions statement yields 13 columns.
    ASSERT_EQ(metaData.Fields.size(), 13u);
    EXPECT_EQ(metaData.Fields[0].Name, "ID Intervento");
    EXPECT_EQ(metaData.Fields[0].DataType, FT::ftInteger);
    // The demo's texts all fit the 8-bit code page, so they travel in it.
    EXPECT_EQ(field(metaData, "Titolo").DataType, FT::ftString);
    EXPECT_EQ(field(metaData, "Titolo").Size, 50); // the demo has titles cut to 46 + " ..."
    EXPECT_EQ(field(metaData, "description").DataType, FT::ftMemo);
    EXPECT_TRUE(metaData.Indexes.empty());

    // Version 101: the rows follow the metadata, in a stream whose envelope obeys the mode.
    const std::string status = client.readLine();
    // Protocol 101 announces the row stream with STREAMREADY right after the metadata.
    ASSERT_EQ(status, "STREAMREADY");
    const Bytes raw = client.readRawStream();
    // Except in etNone, the envelope's first byte is 1 for a compressed stream and 0 otherwise.
    const bool compressing = GetParam() == ET::etCompress || GetParam() == ET::etEncryptAndCompress;
    if (GetParam() != ET::etNone) {
        ASSERT_FALSE(raw.empty());
        EXPECT_EQ(raw[0], compressing ? 1 : 0);
    }
    // decode removes the mode's envelope before the rows are parsed against the announced fields.
    const Table table = readData(client.decode(raw), metaData.Fields);

    // The same rows as the statement gives when run directly on the database.
    Database direct =
        onPostgres() ? Database::openPostgres(s_connInfo) : Database::openReadOnly(s_dbFile);
    const ResultSet expected = direct.query(interventionsSql("'01234567890'"));
    ASSERT_EQ(table.rows.size(), expected.rowCount());
    ASSERT_GE(table.rows.size(), 20u);
    // Column 0 is compared as an integer, and columns 1 and 8 as text, row by row.
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        EXPECT_EQ(std::get<std::int64_t>(table.rows[r][0]), expected.integer(r, 0));
        EXPECT_EQ(VariantToText(table.rows[r][1]), std::string(expected.bytes(r, 1)));
        EXPECT_EQ(VariantToText(table.rows[r][8]), std::string(expected.bytes(r, 8)));
    }

    client.sendLine("DISCONNECTDB");
    EXPECT_EQ(client.readLine(), "OK");
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ET::etNone, ET::etEncrypt, ET::etCompress,
                                           ET::etEncryptAndCompress));

TEST_F(ServerProtocol, version100SendsMetadataAloneAndRowsOnSelect) {
    ServerProcess old(serverArgs(100));
    Client client(old.port());
    // The client offers version 100 with a 2048-byte threshold, and the server must accept it.
    EXPECT_EQ(client.handshake(ET::etEncryptAndCompress, 2048, "100"), "100");
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");
    const std::string sql = interventionsSql("'01234567890'");
    client.sendCommand("METADATA", sql);
    const TXCloudMetaData metaData = readMetaData(client.readStream());
    // Nothing else came: the next line answers the next command.
    client.sendCommand("SELECT", sql);
    const Table table = readData(client.readStream(), metaData.Fields);
    EXPECT_GE(table.rows.size(), 20u);
    client.sendLine("DISCONNECTDB");
    EXPECT_EQ(client.readLine(), "OK");
}

TEST_F(ServerProtocol, refusedLoginLeavesTheLinkUsable) {
    Client client(port());
    client.handshake(ET::etEncryptAndCompress);
    client.connectDb("help_zelvanni", "sbagliata");
    EXPECT_EQ(client.readLine(), "Utente, password o database non validi.");
    // A wrong database name gets the same reply as a wrong password.
    client.connectDb("help_zelvanni", "%91!~~Rm", "Altro_Database");
    EXPECT_EQ(client.readLine(), "Utente, password o database non validi.");
    client.sendCommand("SELECT", "SELECT 1\r\n");
    // The failed logins leave no database open, yet the link still answers.
    EXPECT_EQ(client.readLine(), "Nessun database aperto: il comando richiede prima CONNECTDB.");
    client.connectDb("help_zelvanni", "%91!~~Rm", "help_ZELVANNI"); // names ignore case
    EXPECT_EQ(client.readLine(), "OK");
}

TEST_F(ServerProtocol, errorLineThenFurtherCommandsOnTheSameLink) {
    Client client(port());
    client.handshake(ET::etCompress);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");

    client.sendCommand("SELECT", "SELECT * FROM TabellaAssente\r\n");
    // The texts differ by engine; PostgreSQL folds the unquoted name to lower case.
    EXPECT_EQ(client.readLine(), onPostgres()
                                     ? "Errore SQL: relation \"tabellaassente\" does not exist"
                                     : "Errore SQL: no such table: TabellaAssente");

    // A line break inside the error text travels escaped and comes back whole.
    client.sendCommand("SELECT", "SELECT 1 FROM [riga\r\nrotta]\r\n");
    // The raw line must hold no line feed. The error's line break travels escaped with 0x01, and
    // ParseReceivedLine restores the CR LF.
    const auto raw = client.readRawLine();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->find('\n'), std::string::npos);
    EXPECT_NE(raw->find('\x01'), std::string::npos);
    EXPECT_EQ(ParseReceivedLine(*raw), onPostgres()
                                           ? "Errore SQL: relation \"riga\r\nrotta\" does not exist"
                                           : "Errore SQL: no such table: riga\r\nrotta");

    client.sendLine("RESTORE");
    EXPECT_EQ(client.readLine(), "Comando sconosciuto: \"RESTORE\".");

    // A payload that is not a command: a wrong tag in place of the table name.
    client.sendLine("SELECT");
    // A payload that starts with an unexpected tag; the reply is the reader's own text.
    client.sendStream(Bytes{0x07, 0x00});
    EXPECT_EQ(client.readLine(), "Invalid property value");

    // A compressed envelope whose data is not zlib.
    client.sendLine("SELECT");
    // A big-endian length of 5, then the compressed-envelope byte 1, then four bytes that are not
    // zlib. Any error line other than STREAMREADY is accepted.
    client.sendRaw(std::string("\x00\x00\x00\x05\x01garb", 9));
    const std::string zlibError = client.readLine();
    EXPECT_NE(zlibError, "STREAMREADY");
    EXPECT_FALSE(zlibError.empty());

    // After all of these errors the link must still answer in step.
    client.sendCommand("SELECT", "SELECT COUNT(*) AS n FROM GATStati\r\n");
    const Bytes payload = client.readStream();
    TXCloudValueReader reader(payload);
    TXCloudDataPayloadReader data(reader);
    EXPECT_EQ(data.ReadColumns(), std::vector<std::string>{"n"});
    ASSERT_TRUE(data.NextRow());
    const auto cell = data.ReadCell();
    // The demo has 10 states.
    EXPECT_EQ(std::get<std::int64_t>(DecodeFieldValue(FT::ftInteger, 0, cell.Data)), 10);
}

TEST_F(ServerProtocol, parametersAreBoundFromTheirRecords) {
    Client client(port());
    client.handshake(ET::etEncryptAndCompress);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");
    client.sendCommand("SELECT",
                       "SELECT idtecnico, dstecnico FROM GATTecnici\r\n"
                       "WHERE idtecnico >= :da AND dstecnico LIKE :nome ORDER BY idtecnico\r\n",
                       {parameter("da", FT::ftInteger, std::int64_t{3}),
                        parameter("nome", FT::ftWideString, std::string("M%"), 20)});
    const Bytes payload = client.readStream();
    TXCloudValueReader reader(payload);
    TXCloudDataPayloadReader data(reader);
    ASSERT_EQ(data.ReadColumns().size(), 2u);
    // Only the first column is kept; the second cell is read and dropped at 794 so that the next
    // row starts at the right place.
    std::vector<std::int64_t> ids;
    while (data.NextRow()) {
        ids.push_back(
            std::get<std::int64_t>(DecodeFieldValue(FT::ftInteger, 0, data.ReadCell().Data)));
        data.ReadCell();
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{8})); // Maria Vittoria Santangelo; not Marco (1)

    // A value whose byte count does not fit its type is refused, and the link stays usable.
    TXCloudParameter bad = parameter("da", FT::ftInteger, std::int64_t{3});
    bad.Data.pop_back();
    client.sendCommand("SELECT", "SELECT :da\r\n", {bad});
    EXPECT_EQ(client.readLine(),
              "Parametro \"da\": 3 byte non sono un valore valido di tipo ftInteger.");
    // One the statement uses and the command lacks is not taken as NULL.
    client.sendCommand("SELECT", "SELECT dstecnico FROM GATTecnici WHERE idtecnico = :id\r\n",
                       {parameter("altro", FT::ftInteger, std::int64_t{3})});
    // The statement uses :id, but the command sends only a different name; a missing parameter is
    // refused rather than bound as NULL.
    EXPECT_EQ(client.readLine(),
              "Il parametro id è usato dall'istruzione ma il comando non lo contiene.");
    client.sendLine("DISCONNECTDB");
    EXPECT_EQ(client.readLine(), "OK");
}

TEST_F(ServerProtocol, selectAfterMetadataKeepsTheAnnouncedFieldSizes) {
    Client client(port());
    client.handshake(ET::etNone);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");
    const std::string sql = "SELECT dsstato FROM GATStati WHERE idstato = :id\r\n";
    client.sendCommand("METADATA", sql, {parameter("id", FT::ftInteger, std::int64_t{1})});
    const TXCloudMetaData metaData = readMetaData(client.readStream());
    // Version 101 sends rows after the metadata; they are drained so that the next readStream is
    // the SELECT's answer.
    client.readStream(); // the rows of version 101
    ASSERT_EQ(metaData.Fields.size(), 1u);
    // The metadata query's only row is "Nuova", so the field size is 5.
    EXPECT_EQ(metaData.Fields[0].Size, 5); // "Nuova"

    // Another value gives a longer text: it must still fit the field the client built.
    client.sendCommand("SELECT", sql, {parameter("id", FT::ftInteger, std::int64_t{5})});
    // The rows are read against the field announced earlier, size 5, so the longer text comes back
    // cut to five characters.
    const Table table = readData(client.readStream(), metaData.Fields);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(VariantToText(table.rows[0][0]), "Sospe");
}

TEST_F(ServerProtocol, twoClientsAtOnce) {
    Client first(port());
    Client second(port());
    // Both handshakes before any command: a server that served one link at a time would
    // never greet the second client.
    first.handshake(ET::etEncrypt);
    second.handshake(ET::etCompress);
    // Both logins are sent before either reply is read, and the replies are read in the opposite
    // order.
    first.connectDb();
    second.connectDb();
    EXPECT_EQ(second.readLine(), "OK");
    EXPECT_EQ(first.readLine(), "OK");

    // Each thread writes only its own element, so the counts need no lock.
    std::vector<std::size_t> counts(2);
    std::thread a([&] {
        for (int k = 0; k < 5; ++k) {
            first.sendCommand("SELECT", "SELECT id FROM GATInterventi\r\n");
            counts[0] += first.readStream().size();
        }
    });
    std::thread b([&] {
        for (int k = 0; k < 5; ++k) {
            second.sendCommand("SELECT", "SELECT id, title FROM GATInterventi\r\n");
            counts[1] += second.readStream().size();
        }
    });
    a.join();
    b.join();
    EXPECT_GT(counts[0], 0u);
    // The second client also selects the title, so its answers must be larger.
    EXPECT_GT(counts[1], counts[0]);
}

struct BrokenLink {
    const char* name;
    std::string bytes;
    const char* reply;
};

class LinkOutOfStep : public ServerProtocol, public ::testing::WithParamInterface<BrokenLink> {};

// After the handshake, the bad bytes must get one error line, and then the server closes the link.
TEST_P(LinkOutOfStep, isReportedAndDropped) {
    Client client(port());
    client.handshake(ET::etNone);
    client.sendRaw(GetParam().bytes);
    EXPECT_EQ(client.readLine(), GetParam().reply);
    EXPECT_TRUE(client.closedByServer());
}

// The lengths are four big-endian signed bytes: 0xFFFFFFFB is -5 and 0x7FFFFFFF is 2147483647.
// 20000 bytes with no line end is past the line limit.
INSTANTIATE_TEST_SUITE_P(
    Framing, LinkOutOfStep,
    ::testing::Values(BrokenLink{"negativeLength", std::string("SELECT\r\n\xFF\xFF\xFF\xFB", 12),
                                 "Lunghezza dello stream non valida: -5."},
                      BrokenLink{"absurdLength", std::string("SELECT\r\n\x7F\xFF\xFF\xFF", 12),
                                 "Lunghezza dello stream non valida: 2147483647."},
                      BrokenLink{"overLongLine", std::string(20000, 'A'), "Riga troppo lunga."}),
    [](const auto& info) { return info.param.name; });

// The handshake is spoken by hand: the greeting is read, then version, mode 7 and threshold are
// sent.
TEST_F(ServerProtocol, badHandshakeIsReportedAndDropped) {
    Client client(port());
    client.readLine();
    client.sendLine("101");
    client.sendLine("7");
    client.sendLine("2048");
    EXPECT_EQ(client.readLine(), "Modalità di codifica non valida: \"7\".");
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(ServerProtocol, limitsKeepOneClientFromExhaustingTheServer) {
    auto args = serverArgs(101);
    // One client at most, and a cap of 4096 bytes on an answer.
    args.insert(args.end(), {"--max-clients", "1", "--max-result-bytes", "4096"});
    ServerProcess limited(args);
    Client first(limited.port());
    first.handshake(ET::etNone);
    // The refused client gets a normal greeting and the reason as the answer to its login,
    // where a client shows a server's error.
    Client second(limited.port());
    // The refused client still gets a normal greeting; the refusal only comes as the reply to its
    // login.
    EXPECT_EQ(second.handshake(ET::etEncryptAndCompress), "101");
    second.connectDb();
    EXPECT_EQ(second.readLine(), "Troppi client collegati al server: riprovare più tardi.");
    EXPECT_TRUE(second.closedByServer());

    first.connectDb();
    ASSERT_EQ(first.readLine(), "OK");
    // The whole table exceeds the 4096-byte cap.
    first.sendCommand("SELECT", "SELECT * FROM GATInterventi\r\n");
    EXPECT_EQ(first.readLine(),
              "Il risultato dell'istruzione supera il limite di 4096 byte del server.");
    // A narrower query stays under the cap on the same link.
    first.sendCommand("SELECT", "SELECT id FROM GATInterventi WHERE id < 31100\r\n");
    EXPECT_NO_THROW(first.readStream());
}

// What a hostile account tries: each is one Italian error line, nothing is written beside the
// database, and the same link goes on serving.
TEST_F(ServerProtocol, whenAStatementWouldWriteOrReachOutside_itIsRefusedAndTheLinkStaysUsable) {
    TempDir other;
    const auto copy = other.path() / "copia.sqlite";
    // A second database in a folder apart from the server's, for the ATTACH case.
    Database::createFromScripts(other.path() / "altro.sqlite",
                                {sourceDir() / "server/demo/schema.sql"});
    // Each pair is a statement and a fragment its reply must contain. "non è consentit" matches
    // both gender endings of the message.
    const std::vector<std::pair<std::string, std::string>> attacks = {
        {"VACUUM INTO '" + copy.string() + "'", "Il comando VACUUM non è consentito"},
        {"ATTACH DATABASE '" + (other.path() / "altro.sqlite").string() + "' AS o",
         "Il comando ATTACH non è consentito"},
        {"DETACH DATABASE main", "Il comando DETACH non è consentito"},
        {"PRAGMA journal_mode = DELETE", "PRAGMA"},
        {"CREATE TEMP TABLE t (x)", "Il comando CREATE non è consentito"},
        {"DELETE FROM GATStati", "Il comando DELETE non è consentito"},
        {"SELECT 1; DELETE FROM GATStati", "una sola istruzione"},
        // A write behind a WITH: PostgreSQL's read-only transaction refuses it.
        {"WITH x AS (SELECT 1) DELETE FROM GATStati", "non è consentit"},
    };
    Client client(port());
    client.handshake(ET::etEncryptAndCompress);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");
    // The entries in the server's folder are counted before, so that after the loop it is clear no
    // file was added.
    const auto before = std::distance(std::filesystem::directory_iterator(s_dir->path()), {});
    for (const auto& [sql, reply] : attacks) {
        client.sendCommand("SELECT", sql + "\r\n");
        const std::string line = client.readLine();
        EXPECT_NE(line.find(reply), std::string::npos) << sql << " -> " << line;
    }
    // These statements exist only in SQLite.
    if (!onPostgres()) {
        // Their own side: a pragma that writes, a file-touching function, another database.
        for (const std::string sql :
             {"SELECT * FROM pragma_database_list", "SELECT load_extension('libm')",
              "PRAGMA writable_schema = 1"}) {
            client.sendCommand("SELECT", sql + "\r\n");
            const std::string line = client.readLine();
            EXPECT_NE(line.find("non è consentit"), std::string::npos) << sql << " -> " << line;
        }
    }
    // VACUUM INTO must not have created the copy.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s_dir->path()), {}), before);
    client.sendCommand("SELECT", "SELECT COUNT(*) AS n FROM GATStati\r\n");
    EXPECT_NO_THROW(client.readStream());
}

TEST_F(ServerProtocol, aStatementPastItsTimeBudgetIsStoppedAndTheLinkStaysUsable) {
    auto args = serverArgs(101);
    args.insert(args.end(), {"--statement-timeout-s", "1"});
    ServerProcess limited(args);
    Client client(limited.port());
    client.handshake(ET::etNone);
    client.connectDb();
    ASSERT_EQ(client.readLine(), "OK");
    const auto start = std::chrono::steady_clock::now();
    // The recursive CTE has no end condition, so only the 1 s statement time-out stops it.
    client.sendCommand("SELECT",
                       "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n)\r\n"
                       "SELECT COUNT(*) FROM n\r\n");
    EXPECT_EQ(client.readLine(),
              "L'istruzione ha superato il tempo massimo di 1 s ed è stata interrotta.");
    // Five seconds allows for shutdown after the 1 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    client.sendCommand("SELECT", "SELECT COUNT(*) AS n FROM GATStati\r\n");
    EXPECT_NO_THROW(client.readStream());
}

// Both engines on the demo data give the interventions statement's answer byte for byte.
TEST_F(ServerProtocol, interventionsAreTheSameBytesFromBothBackends) {
    if (!onPostgres()) {
        GTEST_SKIP() << "runs in the PostgreSQL pass, which has the cluster";
    }
    // Two servers on the same demo scripts, one per engine.
    ServerProcess sqlite(serverArgs(101, true));
    ServerProcess postgres(serverArgs(101, false));
    auto answer = [](unsigned short port) {
        Client client(port);
        client.handshake(ET::etNone);
        client.connectDb();
        EXPECT_EQ(client.readLine(), "OK");
        client.sendCommand("METADATA", interventionsSql("'01234567890'"));
        // The metadata stream and the row stream are joined, so both are compared together.
        Bytes both = client.readStream();
        const Bytes rows = client.readStream();
        both.insert(both.end(), rows.begin(), rows.end());
        return both;
    };
    const Bytes fromSqlite = answer(sqlite.port());
    const Bytes fromPostgres = answer(postgres.port());
    // Guards against two equal but empty answers.
    EXPECT_GT(fromSqlite.size(), 1000u);
    EXPECT_TRUE(fromSqlite == fromPostgres)
        << fromSqlite.size() << " against " << fromPostgres.size();
}

TEST(ServerProgram, refusesBadOptionsAndEndsOnSigterm) {
    TempDir dir;
    // A missing database file makes the server fail to start, and ServerProcess throws.
    EXPECT_THROW(ServerProcess({"--port", "0", "--db", (dir.path() / "assente.sqlite").string()}),
                 std::runtime_error);
    // The account section defines the user, password, database name and a database file relative
    // to the configuration.
    std::ofstream(dir.path() / "server.ini") << "[account]\nuser = u\npassword = p\n"
                                                "database = D\nfile = vuoto.sqlite\n";
    Database::createFromScripts(dir.path() / "vuoto.sqlite", {});
    // An account section with an unrecognised key must also make start-up fail.
    std::ofstream(dir.path() / "rotta.ini") << "[account]\nutente = u\n";
    EXPECT_THROW(ServerProcess({"--port", "0", "--config", (dir.path() / "rotta.ini").string()}),
                 std::runtime_error);
    ServerProcess server(
        {"--host", "localhost", "--port", "0", "--config", (dir.path() / "server.ini").string()});
    Client client(server.port());
    client.handshake(ET::etNone);
    // Database "d" against "D" in the file: names are matched ignoring case.
    client.connectDb("u", "p", "d");
    EXPECT_EQ(client.readLine(), "OK");
    // stop returns the server's exit status, which must be 0.
    EXPECT_EQ(server.stop(), 0);
}

// A role that may read the server's files is a risk the read-only transaction cannot close: the
// server says so at the first login, and says nothing for a role that may only read tables.
TEST(ServerOnPostgres, warnsOfARoleThatMayReadTheServersFiles) {
    if (!onPostgres()) {
        GTEST_SKIP() << "PostgreSQL roles";
    }
    const std::string owner = PostgresCluster::instance().createDatabase();
    TempDir dir;
    // Starts a server that writes its error output to <name>.err, logs in and runs one statement.
    // The server ends with the inner block, so the file is complete before it is read.
    auto firstLogin = [&](const std::string& connInfo, const std::string& name) {
        const std::filesystem::path errors = dir.path() / (name + ".err");
        {
            ServerProcess server({"--port", "0", "--postgres", connInfo, "--init-sql",
                                  (sourceDir() / "server/demo/schema.sql").string()},
                                 errors);
            Client client(server.port());
            client.handshake(ET::etNone);
            client.connectDb();
            EXPECT_EQ(client.readLine(), "OK") << name;
            client.sendCommand("METADATA", "SELECT COUNT(*) AS n FROM GATInterventi");
            EXPECT_NO_THROW(client.readStream()) << name;
        }
        std::ifstream in(errors);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The owner role must draw the superuser warning at the first login.
    EXPECT_NE(
        firstLogin(owner, "owner").find("attenzione: il ruolo PostgreSQL \"hz\" è superutente"),
        std::string::npos);

    // holder calls PQfinish on every exit, including a failed ASSERT.
    PGconn* conn = PQconnectdb(owner.c_str());
    const std::unique_ptr<PGconn, decltype(&PQfinish)> holder(conn, &PQfinish);
    // A login role that can only SELECT the tables already in schema public.
    PGresult* grant = PQexec(conn, "CREATE ROLE lettore LOGIN; "
                                   "GRANT SELECT ON ALL TABLES IN SCHEMA public TO lettore");
    ASSERT_EQ(PQresultStatus(grant), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(grant);
    // The owner's connection string with the user swapped out. It requires " user=" to come before
    // " dbname=" in that string, and anything between the two is dropped. For example, "host=h
    // user=hz dbname=x" becomes "host=h user=lettore dbname=x".
    const std::string reader = owner.substr(0, owner.find(" user=")) + " user=lettore" +
                               owner.substr(owner.find(" dbname="));
    // A read-only role must draw no warning at all.
    EXPECT_EQ(firstLogin(reader, "reader").find("attenzione"), std::string::npos);
}

} // namespace
