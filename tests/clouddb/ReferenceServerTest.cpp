// The client against the reference server over its demo database: the interventions
// statement, the exchanges per open for protocol versions 100 and 101, error lines, and the
// command-line client as a black box.
#include "../server/ServerTestSupport.h"

#include "CloudDb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

using namespace Kestova::CloudDb;

namespace {

// The interventions statement as the window stores it, for the demo company.
std::vector<std::string> interventiLines() {
    std::ifstream in(ServerTest::sourceDir() / "tests/server/data/interventi.sql");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (const auto at = line.find("@pivacli@"); at != std::string::npos)
            line.replace(at, 9, "'01234567890'");
        lines.push_back(line);
    }
    return lines;
}

const std::vector<std::string> kInterventi = interventiLines();

struct Demo {
    ServerTest::TempDir dir;
    std::unique_ptr<ServerTest::ServerProcess> server;

    explicit Demo(const char* version) {
        const auto demo = ServerTest::sourceDir() / "server" / "demo";
        server = std::make_unique<ServerTest::ServerProcess>(std::vector<std::string>{
            "--port", "0", "--protocol-version", version, "--db",
            (dir.path() / "demo.sqlite").string(), "--init-sql", (demo / "schema.sql").string(),
            "--init-sql", (demo / "data.sql").string()});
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

TEST(ReferenceServer, CommandLineClientPrintsFieldsAndRows) {
    Demo demo("101");
    const std::string base = std::string(HZ_CLI_EXE) + " --host 127.0.0.1 --port " +
                             std::to_string(demo.server->port()) +
                             " --user help_zelvanni --password '%91!~~Rm' --database Help_Zelvanni";
    auto run = [](const std::string& cmd, int& status) {
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        status = ::pclose(p);
        return out;
    };
    int status = 0;
    const std::string out =
        run(base + " --mode 1 --sql \"SELECT idstato, dsstato FROM GATStati ORDER BY idstato\"",
            status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.rfind("#idstato\t", 0), 0u) << out;
    EXPECT_NE(out.find("\n#dsstato\t"), std::string::npos) << out;
    // Accented letters survive the 8-bit types the server picks for texts of its code page,
    // both a sized string and a memo.
    const std::string accented = run(
        base + " --sql \"SELECT title, description FROM GATInterventi WHERE id = 31245\"", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(accented.find("Cartella condivisa Qualità non accessibile"), std::string::npos)
        << accented;
    EXPECT_NE(accented.find("reparto qualità ricevono"), std::string::npos) << accented;
    const std::string err = run(base + " --sql \"SELECT * FROM manca\" 2>&1 >/dev/null", status);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}
