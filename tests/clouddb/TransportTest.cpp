// Transport and connection against a scripted peer: handshake versions, stream counts, error
// lines, and bad input from the network.
#include "CloudDb.h"
#include "ErrorOf.h"
#include "FakeServer.h"

#include <gtest/gtest.h>

using namespace Kestova::CloudDb;
using CloudDbTest::FakeServer;
using ET = TCloudDbTcpIpEncryptionType;

namespace {

// Fills in every property that Open checks and points the connection at the scripted peer on
// `port`. The default mode is the one the handshake test expects the peer to log as "mode 3 min
// 2048". The 2000 ms read timeout makes a peer that stops answering fail the test within seconds
// instead of hanging it.
void Configure(TXCloudConnection& c, int port, ET mode = ET::etEncryptAndCompress) {
    c.SetConnectionName("QN7");
    c.SetHost("127.0.0.1");
    c.SetPort(port);
    c.SetDatabaseName("Help_Zelvanni");
    c.SetUserName("help_zelvanni");
    c.SetPassword("%91!~~Rm");
    c.SetEncryptionType(mode);
    c.SetReadTimeout(std::chrono::milliseconds(2000));
}

// Each int is narrowed to std::uint8_t, so a value above 255 wraps modulo 256: 0x106 would be
// stored as 0x06.
Bytes Payload(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Every test sends this same text. What the peer answers is chosen by its greeting, its
// DataPayload or its Hook, never by this SQL.
TXCloudSqlCommand Select1() {
    TXCloudSqlCommand cmd;
    cmd.SQL = "SELECT 1\r\n";
    return cmd;
}

} // namespace

// The client answers the lower of the peer's greeting and 101, and 0 when the greeting is not a
// number: "100" gives version 100 and "105" gives 101. Rows ride along with the METADATA reply
// only after a greeting above 100.
TEST(Handshake, VersionDecidesTheStreamsOfMetaData) {
    struct Case {
        const char* greeting;
        const char* answered;
        bool dataWithMetaData;
    };
    const Case cases[] = {
        {"100", "version 100", false}, {"105", "version 101", true}, {"abc", "version 0", false}};
    for (const auto& c : cases) {
        // A fresh peer and connection for each case, so the version settled in one case cannot
        // carry over into the next.
        FakeServer server;
        server.Greeting = c.greeting;
        server.Start();
        TXCloudConnection conn;
        Configure(conn, server.Port());
        conn.Open();
        // Receives the rows that come as a second stream behind the metadata. It stays empty when
        // the peer sends only one stream.
        ChunkedBytes data;
        auto md = conn.GetMetaData(Select1(), data);
        // The peer's default payload has two columns, whatever the greeting.
        EXPECT_EQ(md->Fields.size(), 2u);
        EXPECT_EQ(!data.empty(), c.dataWithMetaData) << c.greeting;
        conn.Close();
        // Close can return before the peer has logged DISCONNECTDB, so the test waits for the
        // fifth entry before it reads log[0] to log[4].
        ASSERT_TRUE(server.WaitLog(5));
        const auto log = server.Log();
        EXPECT_EQ(log[0], c.answered);
        EXPECT_EQ(log[1], "mode 3 min 2048");
        EXPECT_EQ(log[2], "CONNECTDB");
        EXPECT_EQ(log[3], "METADATA");
        EXPECT_EQ(log[4], "DISCONNECTDB");
    }
}

// A connection that once settled on version 90 keeps answering 90, even after a later peer greets
// it with 105.
TEST(Handshake, ClientVersionOnlyGoesDown) {
    FakeServer server;
    server.Greeting = "90";
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port());
    conn.Open();
    conn.Close();
    ASSERT_TRUE(server.WaitLog(4));
    // The first peer is stopped, so the second Open can only reach `second`.
    server.Stop();

    FakeServer second;
    second.Greeting = "105";
    second.Start();
    // Changing the port is allowed here because the connection is closed.
    conn.SetPort(second.Port());
    conn.Open();
    // The transport kept the 90 from the first handshake, although this Open was greeted with 105.
    EXPECT_EQ(conn.Proxy().Transport().ClientVersion(), 90);
    ChunkedBytes data;
    conn.GetMetaData(Select1(), data);
    EXPECT_FALSE(data.empty()); // version 105 was announced: two streams
    conn.Close();
    ASSERT_TRUE(second.WaitLog(1));
    EXPECT_EQ(second.Log()[0], "version 90");
}

// With etNone, the only stream sent during Open and Close is the login itself. It is byte for byte
// the credentials as TXCloudValueWriter writes them (user, password, database), with no leading
// flag. Building `expected` with the same writer makes the test check the framing, not the
// serializer.
TEST(Streams, EtNoneSendsThePayloadWithoutFlag) {
    FakeServer server;
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port(), ET::etNone);
    conn.Open();
    conn.Close();
    const auto raw = server.RawStreams();
    ASSERT_EQ(raw.size(), 1u);
    Bytes expected;
    TXCloudValueWriter w(expected);
    TXCloudCredentials{"help_zelvanni", "%91!~~Rm", "Help_Zelvanni"}.WriteTo(w);
    EXPECT_EQ(raw[0], expected);
}

// Whatever the mode, the client must hand back exactly the bytes the peer serialized. Encryption
// and compression are undone before the rows reach the caller.
TEST(Streams, EveryModeCarriesTheSameRows) {
    for (auto mode : {ET::etNone, ET::etEncrypt, ET::etCompress, ET::etEncryptAndCompress}) {
        FakeServer server;
        // Rows large enough to be compressed.
        Bytes data;
        TXCloudValueWriter w(data);
        TXCloudDataPayloadWriter dw(w);
        dw.WriteColumns({"id", "nome"});
        for (int i = 0; i < 500; ++i) {
            dw.BeginRow();
            dw.WriteCell(false, EncodeFieldValue(TFieldType::ftInteger, 0, std::int64_t{i}));
            dw.WriteCell(false, EncodeFieldValue(TFieldType::ftString, 10, std::string("riga")));
        }
        dw.End();
        server.DataPayload = data;
        server.Start();
        TXCloudConnection conn;
        Configure(conn, server.Port(), mode);
        // Lowers the threshold under the default 2048, so that the two compressing modes really
        // compress these 500 rows.
        conn.SetMinCompressSize(100);
        conn.Open();
        ChunkedBytes prefetched;
        auto md = conn.GetMetaData(Select1(), prefetched);
        EXPECT_EQ(prefetched.Flatten(), data);
        conn.Close();
    }
}

// Past the transport's first reserve, and long enough that the rows read first are given back
// while the later ones still fill the table: every row must arrive intact, in every mode.
TEST(Streams, LargePayloadFillsTheTableWholeInEveryMode) {
    // 18000 rows, each carrying a 1000-byte note, come to roughly 18 MB. The ASSERT below checks
    // for more than 17 << 20 = 17,825,792 bytes.
    constexpr int kRows = 18000;
    // Gives each row its own checkable text: 1000 copies of the letter 'a' + i % 26, with the
    // first characters overwritten by the digits of i. For i = 27 that is "27" followed by 998
    // 'b'.
    auto noteOf = [](int i) {
        std::string note(1000, static_cast<char>('a' + i % 26));
        note.replace(0, std::to_string(i).size(), std::to_string(i));
        return note;
    };
    Bytes data;
    TXCloudValueWriter w(data);
    TXCloudDataPayloadWriter dw(w);
    dw.WriteColumns({"id", "nota"});
    for (int i = 0; i < kRows; ++i) {
        dw.BeginRow();
        dw.WriteCell(false, EncodeFieldValue(TFieldType::ftInteger, 0, std::int64_t{i}));
        const std::string note = noteOf(i);
        // The note goes out as a blob cell of raw bytes, which suits the ftMemo field it fills.
        dw.WriteCell(true, {reinterpret_cast<const std::uint8_t*>(note.data()), note.size()});
    }
    dw.End();
    ASSERT_GT(data.size(), std::size_t{17} << 20);

    for (auto mode : {ET::etNone, ET::etEncrypt, ET::etEncryptAndCompress}) {
        // Labels any failure with the mode's numeric value, because the loop reuses one body for
        // every mode.
        SCOPED_TRACE(static_cast<int>(mode));
        FakeServer server;
        server.DataPayload = data;
        server.Start();
        TXCloudConnection conn;
        Configure(conn, server.Port(), mode);
        conn.Open();
        ChunkedBytes prefetched;
        conn.GetMetaData(Select1(), prefetched);
        // The whole payload has already arrived with the metadata, before GetData is called.
        ASSERT_EQ(prefetched.size(), data.size());
        TXCloudCustomClientDataset table;
        table.AddFieldDef("id", TFieldType::ftInteger, 0, false);
        table.AddFieldDef("nota", TFieldType::ftMemo, 0, false);
        table.CreateDataSet();
        conn.GetData(Select1(), table, prefetched);
        EXPECT_TRUE(prefetched.empty()); // taken by the table, not kept beside it
        ASSERT_EQ(table.RecordCount(), kRows);
        // Samples the first and the last rows along with some in between, so rows from both the
        // early part and the late part of the payload are checked.
        for (const int i : {0, 1, 4095, 9000, kRows - 1}) {
            EXPECT_EQ(table.CellText(i, 0), std::to_string(i));
            EXPECT_EQ(table.CellText(i, 1), noteOf(i));
        }
        conn.Close();
    }
}

// The peer answers SELECT with a status line followed by four zero bytes, which are read as a
// stream length of zero.
TEST(Streams, ZeroLengthStreamIsAnEmptyPayload) {
    for (auto mode : {ET::etNone, ET::etCompress}) {
        FakeServer server;
        server.Hook = [](FakeServer::Conn& c, const std::string& cmd, int) {
            if (cmd != "SELECT")
                return false;
            c.SendRaw(std::string("STREAMREADY\r\n") + std::string(4, '\0'));
            return true;
        };
        server.Start();
        // Drives the transport alone, without the connection and its database login.
        TXCloudTcpIp tcp;
        tcp.SetHost("127.0.0.1");
        tcp.SetPort(server.Port());
        tcp.SetEncryptionType(mode);
        tcp.Connect();
        Bytes request = {1, 2, 3};
        // Starts with one stale byte, so the check below proves that RequestSelect clears the
        // reply instead of leaving old content in place.
        ChunkedBytes reply(Bytes{9});
        tcp.RequestSelect(request, reply);
        EXPECT_TRUE(reply.empty());
    }
}

// The peer's error line carries \x02\x01 where the expected message has \r\n. A line break inside
// an error text therefore neither splits the status line nor leaves bytes unread on the link.
TEST(StatusLines, ErrorTextWithLineBreakKeepsTheLinkUsable) {
    FakeServer server;
    server.Hook = [](FakeServer::Conn& c, const std::string& cmd, int index) {
        // Only the first SELECT fails. Later ones fall through to the peer's default two-row
        // reply.
        if (cmd == "SELECT" && index == 1) {
            c.SendLine("Errore SQL\x02\x01riga 2");
            return true;
        }
        return false;
    };
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port());
    conn.Open();
    TXCloudCustomClientDataset table;
    table.AddFieldDef("id", TFieldType::ftInteger, 0, false);
    table.CreateDataSet();
    ChunkedBytes empty;
    try {
        conn.GetData(Select1(), table, empty);
        FAIL() << "no error";
    } catch (const EXCloudDatabaseException& e) {
        EXPECT_STREQ(e.what(), "Errore SQL\r\nriga 2");
    }
    // The same link carries the next command.
    conn.GetData(Select1(), table, empty);
    EXPECT_EQ(table.RecordCount(), 2);
}

// The peer's refusal line becomes the exception text word for word. Both the connection and its
// transport end up closed, so a failed Open leaves no half-open link behind.
TEST(Connect, RefusedCredentialsDropTheLink) {
    FakeServer server;
    server.Hook = [](FakeServer::Conn& c, const std::string& cmd, int) {
        if (cmd != "CONNECTDB")
            return false;
        c.SendLine("Utente o password errati");
        return true;
    };
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port());
    EXPECT_EQ(ErrorOf([&] { conn.Open(); }), "Utente o password errati");
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(conn.Proxy().Transport().IsConnected());
}

// Open checks ConnectionName first, then Port, then Password. Port 0 fails the Port check. Setting
// port 1 lets that check pass, so only the empty password is left to fail, and no peer is ever
// contacted.
TEST(Connect, PropertyChecksInOrder) {
    TXCloudConnection conn;
    EXPECT_EQ(ErrorOf([&] { conn.Open(); }),
              "La proprietà \"ConnectionName\" non è stata impostata.");
    Configure(conn, 0);
    EXPECT_EQ(ErrorOf([&] { conn.Open(); }), "La proprietà \"Port\" non è stata impostata.");
    conn.SetPassword("");
    conn.SetPort(1);
    EXPECT_EQ(ErrorOf([&] { conn.Open(); }), "La proprietà \"Password\" non è stata impostata.");
    // A connection that was never opened is named in the error by its ConnectionName, "QN7".
    EXPECT_EQ(ErrorOf([&] { conn.CheckActive(); }), "La connessione \"QN7\" è ancora chiusa.");
}

// Two SetConnected(true) calls and one Open together log only one CONNECTDB, so opening an open
// connection sends nothing. Leaving the scope destroys the connection, and that sends the single
// DISCONNECTDB.
TEST(Connect, OpenConnectionRefusesPropertyChangesAndClosesOnDestruction) {
    FakeServer server;
    server.Start();
    {
        TXCloudConnection conn;
        Configure(conn, server.Port());
        conn.SetConnected(true);
        conn.SetConnected(true);
        conn.Open();
        EXPECT_EQ(ErrorOf([&] { conn.SetHost("altro"); }), "La connessione \"QN7\" è già aperta.");
        // The refused SetHost leaves the old host in place.
        EXPECT_EQ(conn.Host(), "127.0.0.1");
    }
    ASSERT_TRUE(server.WaitLog(4));
    EXPECT_EQ(server.Count("DISCONNECTDB"), 1);
    EXPECT_EQ(server.Count("CONNECTDB"), 1);
}

// When DISCONNECTDB is refused, Close throws the peer's line and the connection still counts as
// connected. Destroying it afterwards must swallow that same failure and still remove it from the
// session.
TEST(Connect, FailedDisconnectInDestructorDoesNotThrow) {
    FakeServer server;
    server.Hook = [](FakeServer::Conn& c, const std::string& cmd, int) {
        if (cmd != "DISCONNECTDB")
            return false;
        c.SendLine("Impossibile chiudere");
        return true;
    };
    server.Start();
    auto conn = std::make_unique<TXCloudConnection>();
    Configure(*conn, server.Port());
    conn->Open();
    EXPECT_EQ(ErrorOf([&] { conn->Close(); }), "Impossibile chiudere");
    EXPECT_TRUE(conn->Connected());
    // Kept only as a key for the Contains check after the object is gone. It is never
    // dereferenced.
    TXCloudConnection* raw = conn.get();
    EXPECT_NO_THROW(conn.reset());
    EXPECT_FALSE(TXCloudSession::Instance().Contains(raw));
}

// Connection names are matched without regard to case. Among equal names, the connection created
// first is found. Once it is destroyed, the next one takes its place. Neither connection is ever
// opened.
TEST(Session, FirstCreatedWinsAndDestroyedLeaves) {
    auto a = std::make_unique<TXCloudConnection>();
    auto b = std::make_unique<TXCloudConnection>();
    a->SetConnectionName("Interventi");
    b->SetConnectionName("INTERVENTI");
    auto& s = TXCloudSession::Instance();
    EXPECT_EQ(s.FindConnection("interVENTI"), a.get());
    a.reset();
    EXPECT_EQ(s.FindConnection("interVENTI"), b.get());
    EXPECT_EQ(s.FindConnection("altro"), nullptr);
}

// `data` is preloaded with the peer's default rows, so GetData fills the table from it and sends
// no SELECT.
TEST(Proxy, NothingIsSentWhenRowsCameWithMetaDataOrLinkIsDown) {
    FakeServer server;
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port());
    conn.Open();
    TXCloudCustomClientDataset table;
    table.AddFieldDef("id", TFieldType::ftInteger, 0, false);
    table.CreateDataSet();
    ChunkedBytes data(server.DataPayload);
    conn.GetData(Select1(), table, data);
    EXPECT_EQ(table.RecordCount(), 2);
    conn.Close();
    // Close already took the link down, so this call sends nothing, and the peer logs only one
    // DISCONNECTDB.
    conn.Proxy().Disconnect(); // link already down: nothing to send
    ASSERT_TRUE(server.WaitLog(5));
    EXPECT_EQ(server.Count("SELECT"), 0);
    EXPECT_EQ(server.Count("DISCONNECTDB"), 1);
    // A fresh, empty buffer means there is nothing prefetched, so GetData must use the link, which
    // is down.
    EXPECT_EQ(ErrorOf([&] { conn.GetData(Select1(), table, *std::make_unique<ChunkedBytes>()); }),
              "La connessione TcpIp con il server non è attiva oppure il client è stato "
              "disconnesso.");
}

// ---- Bad input from the network ---------------------------------------------------------

TEST(BadInput, RepliesThatBreakTheLayout) {
    // `message` must be the start of the error text, and an empty prefix matches any text.
    // `linkStaysUp` tells whether the transport is still connected after the failure.
    struct Case {
        const char* name;
        std::function<void(FakeServer::Conn&)> reply;
        const char* message; // prefix
        bool linkStaysUp;
    };
    // Wraps a payload into a reply that sends it as one framed stream. The payload is copied into
    // the returned lambda, so it outlives this call.
    auto stream = [](Bytes payload) {
        return [payload](FakeServer::Conn& c) { c.SendStream(payload); };
    };
    const Case cases[] = {
        {"wrong tag", stream(Payload({0x06, 0x00})), "Invalid property value", true},
        {"cut short", stream(Payload({0x02, 0x02, 0x06, 0x02, 'i'})), "Stream read error", true},
        {"bad zlib",
         [](FakeServer::Conn& c) {
             c.SendLine("STREAMREADY");
             c.SendRaw(std::string("\x00\x00\x00\x05\x01\x78\x9c\xff\xff", 9));
         },
         "", false},
        {"line of 20000 bytes", [](FakeServer::Conn& c) { c.SendLine(std::string(20000, 'x')); },
         "Max line length exceeded.", false},
        {"negative length",
         [](FakeServer::Conn& c) { c.SendRaw(std::string("STREAMREADY\r\n\xff\xff\xff\xf0", 17)); },
         "Il server ha annunciato un blocco di dati di lunghezza non valida", false},
        {"length larger than what arrives",
         [](FakeServer::Conn& c) {
             c.SendRaw(std::string("STREAMREADY\r\n\x00\x10\x00\x00\x01\x02", 19));
             // Closing the peer's sending side after fewer bytes than announced makes the client
             // see the end of the connection instead of waiting for its read timeout.
             c.socket.shutdown(asio::ip::tcp::socket::shutdown_send);
         },
         "Il server ha chiuso la connessione", false},
    };
    for (const auto& c : cases) {
        FakeServer server;
        // The hook captures `c` by reference. That holds because `server` is destroyed at the end
        // of each iteration, before `c` moves on.
        server.Hook = [&](FakeServer::Conn& conn, const std::string& cmd, int) {
            if (cmd != "SELECT")
                return false;
            c.reply(conn);
            return true;
        };
        server.Start();
        TXCloudConnection conn;
        // Compression is switched on so that the bad zlib case is actually inflated.
        Configure(conn, server.Port(), ET::etCompress);
        conn.Open();
        TXCloudCustomClientDataset table;
        table.AddFieldDef("id", TFieldType::ftInteger, 0, false);
        table.CreateDataSet();
        ChunkedBytes empty;
        const std::string msg = ErrorOf([&] { conn.GetData(Select1(), table, empty); });
        // rfind(prefix, 0) returns 0 only when msg begins with the prefix.
        EXPECT_EQ(msg.rfind(c.message, 0), 0u) << c.name << ": " << msg;
        // ErrorOf returns "<no error>" when nothing was thrown. This check still requires an error
        // in the case whose expected prefix is empty.
        EXPECT_NE(msg, "<no error>") << c.name;
        EXPECT_EQ(conn.Proxy().Transport().IsConnected(), c.linkStaysUp) << c.name;
    }
}

// An inflate error on the METADATA stream left the data stream behind it unread on a link that
// stayed up: every later command read those bytes as its answer ("Invalid property value"),
// and closing failed the same way, until the program restarted.
TEST(BadInput, whenMetaDataStreamCannotBeInflated_linkIsDroppedAndTheNextOpenWorks) {
    FakeServer server;
    // The hook runs on the peer's thread, hence the atomic. Only the first METADATA gets the bad
    // reply, and later ones fall through to the default.
    std::atomic<int> metaData{0};
    server.Hook = [&](FakeServer::Conn& c, const std::string& cmd, int) {
        if (cmd != "METADATA" || metaData++ > 0)
            return false;
        c.SendLine("STREAMREADY");
        c.SendRaw(std::string("\x00\x00\x00\x05\x01\x78\x9c\xff\xff", 9)); // compressed
        c.SendStream(server.DataPayload); // the rows follow, as from a version above 100
        return true;
    };
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port(), ET::etCompress);
    conn.Open();
    TXCloudQuery query;
    // The query reaches `conn` through the session, by connection name.
    query.SetConnectionName("QN7");
    query.SetSQLText("SELECT id, nome FROM t");
    EXPECT_NE(ErrorOf([&] { query.Open(); }), "<no error>");
    // The inflate error drops the link, so the data stream left behind it can never be read as the
    // answer to a later command.
    EXPECT_FALSE(conn.Proxy().Transport().IsConnected());

    // Closing a connection whose link is already down succeeds without sending anything.
    EXPECT_EQ(ErrorOf([&] { conn.Close(); }), "<no error>");
    conn.Open();
    query.Open();
    ASSERT_EQ(query.RecordCount(), 2);
    EXPECT_EQ(query.FieldByName("nome").AsString(), "Sette");
    // The reopen made a fresh login, so two CONNECTDB were logged.
    EXPECT_EQ(server.Count("CONNECTDB"), 2);
}

// An ftInteger field takes exactly 4 bytes and no blob flag. A 2-byte cell, a 5-byte cell and a
// blob-flagged cell are each refused with the field's name in the message. Afterwards the table
// holds no record and is back in dsBrowse.
TEST(BadInput, CellsThatDoNotFitTheirField) {
    struct Case {
        const char* name;
        bool blob;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"short non-blob", false, Payload({1, 2}),
         "Il valore ricevuto per la colonna id è di 2 byte invece di 4."},
        {"long non-blob", false, Payload({1, 2, 3, 4, 5}),
         "Il valore ricevuto per la colonna id è di 5 byte invece di 4."},
        {"blob flag on integer", true, Payload({1, 0, 0, 0}),
         "Il valore ricevuto per la colonna id è un blob, ma il campo non lo è."},
    };
    for (const auto& c : cases) {
        Bytes data;
        TXCloudValueWriter w(data);
        TXCloudDataPayloadWriter dw(w);
        dw.WriteColumns({"id"});
        dw.BeginRow();
        dw.WriteCell(c.blob, c.bytes);
        dw.End();
        TXCloudCustomClientDataset table;
        table.AddFieldDef("id", TFieldType::ftInteger, 0, false);
        table.CreateDataSet();
        TXCloudValueReader r(data);
        // The provider reads straight from the serialized bytes, with no connection or peer
        // involved.
        EXPECT_EQ(ErrorOf([&] { TXCloudDataProvider(r, table).ReadData(); }), c.message) << c.name;
        EXPECT_EQ(table.RecordCount(), 0) << c.name;
        EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    }
}

TEST(BadInput, SilentServerEndsWithATimeOut) {
    FakeServer server;
    // The peer never sends a greeting. It blocks on a read until the client closes the socket.
    server.Raw = [](FakeServer::Conn& c) {
        char b;
        asio::error_code ec;
        c.socket.read_some(asio::buffer(&b, 1), ec); // waits for the client to give up
    };
    server.Start();
    TXCloudConnection conn;
    Configure(conn, server.Port());
    // Overrides Configure's 2000 ms, and the number appears in the error text below.
    conn.SetReadTimeout(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    const std::string msg = ErrorOf([&] { conn.Open(); });
    const auto took = std::chrono::steady_clock::now() - start;
    // Silent before its greeting, as a server that waits for a TLS handshake would be.
    EXPECT_EQ(msg, "Il server 127.0.0.1:" + std::to_string(server.Port()) +
                       " non si è presentato entro 300 millisecondi: potrebbe richiedere un "
                       "collegamento TLS.");
    // The 3-second bound shows that the read timeout also covers the wait for the greeting.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_FALSE(conn.Connected());
    EXPECT_FALSE(conn.Proxy().Transport().IsConnected());
}

TEST(BadInput, NothingListeningIsASocketError) {
    asio::io_context io;
    // Binding to port 0 lets the system pick a free port. Closing the probe at once leaves nothing
    // listening there.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    const int port = probe.local_endpoint().port();
    probe.close();
    TXCloudConnection conn;
    Configure(conn, port);
    EXPECT_THROW(conn.Open(), ESocketError);
    EXPECT_FALSE(conn.Connected());
}
