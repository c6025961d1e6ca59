// Datasets and query: exchanges per open, parameters, master values, table behaviour.
#include "CloudDb.h"
#include "ErrorOf.h"
#include "FakeServer.h"

#include <gtest/gtest.h>

using namespace Kestova::CloudDb;
using CloudDbTest::FakeServer;

namespace {

// Members are destroyed in reverse order, so the query and the connection go before the server.
struct Fixture {
    FakeServer server;
    TXCloudConnection conn;
    TXCloudQuery query;

    explicit Fixture(const char* greeting) {
        server.Greeting = greeting;
        server.Start();
        conn.SetConnectionName("QN7");
        conn.SetHost("127.0.0.1");
        conn.SetPort(server.Port());
        conn.SetDatabaseName("db");
        conn.SetUserName("u");
        conn.SetPassword("p");
        conn.Open();
        // The name differs from the connection's only in case, so the query finds the connection
        // by a case-insensitive match.
        query.SetConnectionName("qn7");
    }
};

// Keeps the parameters in order, duplicates included, so the parse cases see every occurrence.
std::vector<std::string> Names(TParams& params) {
    std::vector<std::string> out;
    for (const auto& p : params)
        out.push_back(p.Name);
    return out;
}

} // namespace

TEST(Query, ExchangesPerOpenByServerVersion) {
    struct Case {
        const char* greeting;
        int selectsPerFreshOpen;
    };
    // With greeting 101 the METADATA answer also brings the rows, so two fresh opens send no
    // SELECT. With 100 each fresh open sends its own SELECT.
    for (const Case c : {Case{"101", 0}, Case{"100", 1}}) {
        Fixture f(c.greeting);
        f.query.SetSQLText("SELECT id, nome FROM t");
        f.query.Open();
        EXPECT_EQ(f.query.RecordCount(), 2);
        f.query.Close();
        f.query.SetSQLText("SELECT id, nome FROM u");
        f.query.Open();
        f.conn.Close();
        // The connection is closed first so that the server's log is complete before counting.
        ASSERT_TRUE(f.server.WaitLog(7));
        EXPECT_EQ(f.server.Count("METADATA"), 2) << c.greeting;
        EXPECT_EQ(f.server.Count("SELECT"), 2 * c.selectsPerFreshOpen) << c.greeting;
    }
}

TEST(Query, ReopeningWithoutChangeSendsOneSelect) {
    Fixture f("101");
    f.query.SetSQLText("SELECT 1");
    f.query.Open();
    f.query.Close();
    // The rows that came with the metadata serve only the first open. Reopening the same SQL skips
    // METADATA but sends one SELECT.
    f.query.Open();
    f.conn.Close();
    ASSERT_TRUE(f.server.WaitLog(6));
    EXPECT_EQ(f.server.Count("METADATA"), 1);
    EXPECT_EQ(f.server.Count("SELECT"), 1);
    // The SQL travels with every line followed by CR LF.
    const Bytes request = f.server.Requests().at(1);
    TXCloudValueReader r(request);
    EXPECT_EQ(TXCloudSqlCommand::ReadFrom(r).SQL, "SELECT 1\r\n");
}

TEST(Query, RowsFieldsAndNavigation) {
    Fixture f("101");
    f.query.SetSQLText("SELECT id, nome FROM t");
    f.query.Open();
    ASSERT_TRUE(f.query.Active());
    EXPECT_EQ(f.query.FieldCount(), 2);
    EXPECT_EQ(f.query.RecNo(), 1);
    // Field names match regardless of case.
    EXPECT_EQ(f.query.FieldByName("NOME").AsString(), "Sette");
    f.query.Next();
    EXPECT_EQ(f.query.RecNo(), 2);
    EXPECT_TRUE(f.query.FieldByName("nome").IsNull());
    EXPECT_EQ(f.query.FieldByName("id").AsInteger(), 8);
    f.query.Next();
    EXPECT_TRUE(f.query.Eof());
    // Locate compares the text "7" with the integer field and moves the cursor to the match.
    EXPECT_TRUE(f.query.Locate("id", "7"));
    EXPECT_EQ(f.query.RecNo(), 1);
    EXPECT_FALSE(f.query.Locate("id", "9"));
    EXPECT_EQ(ErrorOf([&] { f.query.FieldByName("manca"); }), "Field 'manca' not found");
    EXPECT_EQ(f.query.ChangeCount(), 0);
    // Read-only copy, no refresh.
    EXPECT_THROW(f.query.Append(), EDatabaseError);
    EXPECT_EQ(ErrorOf([&] { f.query.Refresh(); }),
              "Impossibile eseguire il refresh su un TXCloudDataset.");
    EXPECT_EQ(f.query.RecordCount(), 2);
}

TEST(Query, NoConnectionClosedConnectionAndFailedPrepare) {
    TXCloudQuery lonely;
    lonely.SetConnectionName("nessuna");
    lonely.SetSQLText("SELECT 1");
    // With no connection of that name, Open does nothing and raises nothing; a connection that is
    // found but closed raises instead.
    lonely.Open();
    EXPECT_FALSE(lonely.Active());

    Fixture f("101");
    f.query.SetSQLText("SELECT 1");
    f.conn.Close();
    EXPECT_EQ(ErrorOf([&] { f.query.Open(); }), "La connessione \"qn7\" è ancora chiusa.");
    EXPECT_FALSE(f.query.Active());
}

TEST(Query, FailedOpenLeavesNoRowsForTheNext) {
    Fixture f("101");
    // Replaces the server's reply to METADATA request number 1 with valid one-field metadata and a
    // row stream that opens with a string tag.
    f.server.Hook = [](FakeServer::Conn& c, const std::string& cmd, int index) {
        if (cmd == "METADATA" && index == 1) {
            Bytes md;
            TXCloudValueWriter w(md);
            TXCloudMetaData{"", {{"id", TFieldType::ftInteger, 0, false}}, {}}.WriteTo(w);
            c.SendStream(md);
            c.SendStream({0x06, 0x00}); // rows with a wrong tag
            return true;
        }
        return false;
    };
    f.query.SetSQLText("SELECT 1");
    EXPECT_EQ(ErrorOf([&] { f.query.Open(); }), "Invalid property value");
    EXPECT_FALSE(f.query.Active());
    // The failed open keeps no prefetched rows, so the next Open cannot show stale or partly read
    // data.
    EXPECT_TRUE(f.query.PrefetchedData().empty());
    f.query.Open(); // prepared: a SELECT brings good rows
    EXPECT_EQ(f.query.RecordCount(), 2);
}

TEST(Query, CachedConnectionIsNeverADestroyedOne) {
    TXCloudQuery q;
    q.SetConnectionName("X");
    auto first = std::make_unique<TXCloudConnection>();
    first->SetConnectionName("x");
    // The connection is looked up by name regardless of case. Once it is destroyed the lookup
    // yields nullptr, and a newer connection with the same name is found again.
    EXPECT_EQ(q.GetConnection(), first.get());
    first.reset();
    EXPECT_EQ(q.GetConnection(), nullptr);
    TXCloudConnection second;
    second.SetConnectionName("X");
    EXPECT_EQ(q.GetConnection(), &second);
}

TEST(ParseParams, NamesByTheColonRules) {
    struct Case {
        const char* sql;
        std::vector<std::string> names;
    };
    // Every colon starts a name, even inside quotes and after another colon. A name ends at a
    // space, comma or parenthesis, so '10:30' gives "30'" with the quote. Repeats are kept, and a
    // bare colon at the end gives an empty name.
    const Case cases[] = {
        {"WHERE id = :id AND name = :name)", {"id", "name"}},
        {":a,:b", {"a", "b"}},
        {"WHERE t = '10:30'", {"30'"}},
        {"WHERE x = ::y", {":y", "y"}},
        {"SELECT :p, :p", {"p", "p"}},
        {"SELECT 1", {}},
        {"x = :", {""}},
    };
    for (const auto& c : cases) {
        TXCloudQuery q;
        q.SetSQLText(c.sql);
        EXPECT_EQ(Names(q.Params()), c.names) << c.sql;
    }
}

TEST(ParseParams, TypedValuesSurviveAnSqlChange) {
    TXCloudQuery q;
    q.SetSQLText("WHERE id = :id AND n = :n");
    q.Params().ParamByName("id").DataType = TFieldType::ftInteger;
    q.Params().ParamByName("id").Value = std::int64_t{5};
    // A parameter whose name matches regardless of case (id and ID) keeps its type and value. A
    // new name starts as ftUnknown, and the change unprepares the query.
    q.SetSQLText("WHERE id = :ID AND z = :z");
    ASSERT_EQ(q.Params().Count(), 2);
    EXPECT_EQ(q.Params()[0].DataType, TFieldType::ftInteger);
    EXPECT_EQ(q.Params()[0].Value, TXCloudVariant(std::int64_t{5}));
    EXPECT_EQ(q.Params()[1].DataType, TFieldType::ftUnknown);
    EXPECT_FALSE(q.Prepared());
}

TEST(Parameters, OwnValuesAreSentTyped) {
    Fixture f("101");
    f.query.SetSQLText("SELECT * FROM t WHERE id = :id");
    f.query.Params()[0].DataType = TFieldType::ftInteger;
    f.query.Params()[0].Value = std::int64_t{5};
    f.query.Open();
    const Bytes request = f.server.Requests().at(1);
    TXCloudValueReader r(request);
    const auto cmd = TXCloudSqlCommand::ReadFrom(r);
    ASSERT_EQ(cmd.Parameters.size(), 1u);
    EXPECT_EQ(cmd.Parameters[0].Name, "id");
    // The own ftInteger value 5 is sent as four little-endian bytes.
    EXPECT_EQ(cmd.Parameters[0].Data, (Bytes{5, 0, 0, 0}));
}

TEST(Parameters, MasterValuesReplaceOwnOnesAndFollowTheMaster) {
    Fixture f("101");
    TXCloudQuery master;
    master.SetConnectionName("QN7");
    master.SetSQLText("SELECT id, nome FROM t");
    master.Open();
    TDataSource source;
    source.SetDataSet(&master);

    f.query.SetSQLText("SELECT * FROM d WHERE id = :ID");
    f.query.Params()[0].DataType = TFieldType::ftInteger;
    f.query.Params()[0].Value = std::int64_t{99};
    // With a data source, ID takes the master's current id field by name and overrides the own
    // value 99.
    f.query.SetDataSource(&source);
    f.query.Open();
    master.Next(); // the detail is opened again with the master's new values
    f.conn.Close();
    const auto requests = f.server.Requests();
    std::vector<Bytes> sent;
    // Each request is tried as a command, and those that fail to parse are skipped.
    for (const auto& req : requests) {
        TXCloudValueReader r(req);
        try {
            const auto cmd = TXCloudSqlCommand::ReadFrom(r);
            if (cmd.SQL.find(":ID") != std::string::npos && !cmd.Parameters.empty())
                sent.push_back(cmd.Parameters[0].Data);
        } catch (const Exception&) {
            // credentials
        }
    }
    // At least two sends are needed, since the detail may open more often. The first carries
    // master row 7 and the last row 8, after Next.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent.front(), (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(sent.back(), (Bytes{8, 0, 0, 0}));

    TDataSource empty;
    TXCloudQuery orphan;
    orphan.SetConnectionName("QN7");
    orphan.SetSQLText("SELECT :x");
    orphan.SetDataSource(&empty);
    // BuildCommand needs a data set behind the data source before it can look up master fields.
    EXPECT_EQ(ErrorOf([&] { orphan.BuildCommand(); }),
              "Il dataset per l'acquisizione dei parametri non è assegnato.");
    source.SetDataSet(&master);
    orphan.SetDataSource(&source);
    // With a master assigned, a parameter without a field of the same name is refused.
    EXPECT_EQ(ErrorOf([&] { orphan.BuildCommand(); }), "Field 'x' not found");
}

TEST(Dataset, NewRecordDefaultsAndLoading) {
    struct Probe : TXCloudDataset {
        // Execute does nothing, so the dataset is used with no server behind it.
        void Execute() override {}
    };
    Probe d;
    d.AddFieldDef("s", TFieldType::ftString, 5, false);
    d.AddFieldDef("i", TFieldType::ftInteger, 0, false);
    d.AddFieldDef("b", TFieldType::ftBoolean, 0, false);
    d.AddFieldDef("dt", TFieldType::ftDateTime, 0, false);
    d.CreateDataSet();
    d.Append();
    // On Append, string and integer fields start non-null with empty or zero values and booleans
    // start false, but date-times start null.
    EXPECT_EQ(d.FieldByName("s").Value(), TXCloudVariant(std::string()));
    EXPECT_EQ(d.FieldByName("i").AsInteger(), 0);
    EXPECT_FALSE(d.FieldByName("i").IsNull());
    EXPECT_FALSE(d.FieldByName("b").AsBoolean());
    EXPECT_TRUE(d.FieldByName("dt").IsNull());
    d.Post();
    EXPECT_EQ(d.ChangeCount(), 1);
    d.MergeChangeLog();
    EXPECT_EQ(d.ChangeCount(), 0);

    Probe fixed;
    fixed.AddFieldDef("codice", TFieldType::ftFixedChar, 3, false);
    fixed.CreateDataSet();
    // ftFixedChar has no default, so Append refuses it.
    EXPECT_EQ(ErrorOf([&] { fixed.Append(); }), "La colonna codice è ti un tipo non supportato.");

    TXCloudQuery stored;
    stored.BeginLoading();
    stored.SetSQLText("SELECT :a");
    // While loading, Open is not applied and the SQL is not parsed; the parameters appear only at
    // EndLoading.
    stored.Open(); // a stored Active is not applied while loading
    EXPECT_FALSE(stored.Active());
    EXPECT_EQ(stored.Params().Count(), 0);
    stored.EndLoading();
    EXPECT_EQ(stored.Params().Count(), 1);
}

TEST(Dataset, memoContentIsTextInTheFieldsOwnForm) {
    TXCloudCustomClientDataset d;
    d.AddFieldDef("wide", TFieldType::ftWideMemo, 0, false);
    d.AddFieldDef("ansi", TFieldType::ftMemo, 0, false);
    d.AddFieldDef("raw", TFieldType::ftBlob, 0, false);
    d.CreateDataSet();
    d.Append();
    // "Perché" as it arrives: UTF-16 LE for the wide memo, Windows-1252 for the 8-bit one.
    const std::uint8_t wide[] = {'P', 0, 'e', 0, 'r', 0, 'c', 0, 'h', 0, 0xE9, 0};
    const std::uint8_t ansi[] = {'P', 'e', 'r', 'c', 'h', 0xE9};
    d.FieldByName("wide").LoadFromBytes(wide);
    d.FieldByName("ansi").LoadFromBytes(ansi);
    d.FieldByName("raw").LoadFromBytes(ansi);
    d.Post();
    // The wide memo is decoded from UTF-16 LE and the 8-bit memo from Windows-1252, both to UTF-8.
    // The plain blob is returned as its raw bytes.
    EXPECT_EQ(d.FieldByName("wide").AsString(), "Perch\xC3\xA9");
    EXPECT_EQ(d.FieldByName("ansi").AsString(), "Perch\xC3\xA9");
    EXPECT_EQ(d.FieldByName("raw").AsString(), std::string(ansi, ansi + 6));
    // A grid cell shows the same text as the field.
    EXPECT_EQ(d.CellText(0, 0), "Perch\xC3\xA9");
    EXPECT_EQ(d.CellText(0, 1), "Perch\xC3\xA9");
    EXPECT_EQ(d.CellText(0, 2), std::string(ansi, ansi + 6));
    // Text put into a memo is kept in the field's own form.
    d.Append();
    d.FieldByName("wide").SetAsString("Perch\xC3\xA9");
    d.FieldByName("ansi").SetAsString("Perch\xC3\xA9");
    d.Post();
    // SetAsString turns the UTF-8 text back into each memo's stored form, matching the bytes
    // loaded above.
    EXPECT_EQ(d.FieldByName("wide").ValueBytes(), Bytes(wide, wide + 12));
    EXPECT_EQ(d.FieldByName("ansi").ValueBytes(), Bytes(ansi, ansi + 6));
}
