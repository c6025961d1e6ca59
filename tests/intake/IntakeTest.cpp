// The intake on the demo database: what it writes is what the interventions statement then
// shows; what it refuses leaves the database as it was. Runs on SQLite, or on PostgreSQL in a
// throw-away cluster when HZ_TEST_BACKEND is "postgres".
#include "Intake.h"
#include "Database.h"
#include "IntakeMessages.h"
#include "PostgresCluster.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace HelpZelvanni::Intake;
using IntakeTest::ClientMessage;
using Kestova::CloudDb::Server::Database;
using Kestova::CloudDb::Server::ResultSet;
using ServerTest::sourceDir;
using ServerTest::TempDir;
namespace fs = std::filesystem;

// Reads the whole file as bytes. If the file cannot be opened, the stream yields nothing and the
// result is an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every test starts from a fresh copy of the demo schema and data, plus one closed-account
// customer. The copy is a file in the test's TempDir or a new database in the shared PostgreSQL
// cluster. m_store is the connection the intake writes through.
class IntakeOnDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<fs::path> scripts = {sourceDir() / "server/demo/schema.sql",
                                               sourceDir() / "server/demo/data.sql"};
        if (ServerTest::onPostgres()) {
            m_connInfo = ServerTest::PostgresCluster::instance().createDatabase();
            ASSERT_TRUE(Database::initPostgres(m_connInfo, scripts));
            m_store = openPostgresStore(m_connInfo);
        } else {
            m_file = m_dir.path() / "helpdesk.sqlite";
            Database::createFromScripts(m_file, scripts);
            m_store = openSqliteStore(m_file.string());
        }
        // A customer whose only account is closed.
        m_store->run("INSERT INTO Clienti (idconto, ragionesociale, partitaiva, idstato) "
                     "VALUES ('00009999', 'Ex Cliente S.r.l.', '11111111111', 15)");
        // This folder is not created here. The refusal tests rely on it still not existing after a
        // refused message.
        m_settings.attachmentsDir = m_dir.path() / "allegati";
        // A fixed clock makes written timestamps predictable. The communication test expects them
        // shown as "05 Jan 2026 09:30".
        m_settings.now = [] { return std::string("2026-01-05 09:30:00"); };
    }

    // Each call builds a new Intake over the same store and settings. A setting changed before the
    // call, such as maxMessageBytes, therefore applies to that run.
    Intake intake() { return Intake(*m_store, m_settings); }

    // What the client's interventions window would list for a VAT number.
    ResultSet statement(const std::string& vat) {
        std::string sql = readFile(sourceDir() / "tests/server/data/interventi.sql");
        // Replaces the first "@pivacli@" (nine characters) with the VAT number in single quotes.
        // If the placeholder were absent, find would return npos and replace would throw
        // std::out_of_range.
        sql.replace(sql.find("@pivacli@"), 9, "'" + vat + "'");
        // The statement is read over a second connection, read-only on SQLite, so it shows the
        // intake's writes as another client would see them.
        Database db = ServerTest::onPostgres() ? Database::openPostgres(m_connInfo)
                                               : Database::openReadOnly(m_file);
        return db.query(sql);
    }

    std::string count(const std::string& table) {
        // COUNT(*) comes back in the first cell of the first row, as text.
        return *m_store->run("SELECT COUNT(*) FROM " + table)[0][0];
    }
    std::string counts() {
        // Joins the three counts as, for example, "12/40/3", so one string comparison tells
        // whether any of the three tables changed.
        return count("GATInterventi") + "/" + count("GATattivita") + "/" + count("GATMessaggi");
    }

    TempDir m_dir;
    fs::path m_file;
    std::string m_connInfo;
    std::unique_ptr<IntakeStore> m_store;
    IntakeSettings m_settings;
};

// Integer cells become decimal text and all others are taken as bytes. This way each check
// compares strings whatever type a backend returns.
std::string cell(const ResultSet& rows, std::size_t row, std::size_t column) {
    if (rows.type(row, column) == ResultSet::CellType::Integer) {
        return std::to_string(rows.integer(row, column));
    }
    return std::string(rows.bytes(row, column));
}

TEST_F(IntakeOnDatabase, newRequestBecomesActiveInterventionOfTheCompanyOnce) {
    ClientMessage request;
    // The second name tries to climb out of the intervention's folder. The test expects it stored
    // inside that folder as ".._.._fuori.txt".
    request.attachments = {{"foto.jpg", "/9j/4AAQ"}, {"../../fuori.txt", "Y2lhbw=="}};
    const std::string before = counts();
    // This is the newest intervention number before the intake runs; the created one must be
    // greater. It relies on the demo data already listing interventions for this VAT number.
    const std::string newest = cell(statement("01234567890"), 0, 0);

    const Outcome outcome = intake().process(request.wire());
    ASSERT_EQ(outcome.kind, Outcome::Kind::Created) << outcome.describe();
    EXPECT_GT(outcome.intervention, std::stoll(newest));

    const ResultSet rows = statement("01234567890");
    ASSERT_GT(rows.rowCount(), 0u);
    EXPECT_EQ(cell(rows, 0, 0), std::to_string(outcome.intervention)); // newest first
    EXPECT_EQ(cell(rows, 0, 1), "Stampante non stampa");
    EXPECT_EQ(cell(rows, 0, 3), "Nuova");
    // The description lines come back joined by CRLF, without a trailing CRLF and without the
    // contact lines that follow them.
    EXPECT_EQ(cell(rows, 0, 8), "La stampante segnala carta inceppata.\r\nAnche a vassoio vuoto.");

    const auto kept = m_store->run(
        "SELECT m.richiedente, m.mittente, m.telefono, m.orario_contatto, m.riferimento, "
        "m.tipo, m.allegati, i.categoria FROM GATMessaggi m JOIN GATInterventi i ON i.id = "
        "m.intervento WHERE m.message_id = 'req-1@client.example'");
    ASSERT_EQ(kept.size(), 1u);
    // The seventh value is the number of attachments, 2 here, and the last one is the category
    // from the block.
    const std::vector<std::string> expected = {"Mario Rossi", "mario.rossi@officinedemo.example",
                                               "039 6081042", "mattina",
                                               "STAMP-01",    "RA",
                                               "2",           "HARDWARE"};
    for (std::size_t c = 0; c < expected.size(); ++c) {
        // value_or turns a NULL column into the text "NULL", so a missing value fails with a
        // readable message that names its column.
        EXPECT_EQ(kept[0][c].value_or("NULL"), expected[c]) << "column " << c;
    }
    // Attachments in the intervention's own folder, a hostile name kept inside it.
    const fs::path folder = m_settings.attachmentsDir / std::to_string(outcome.intervention);
    // The expected content is the decoded bytes of the base64 text sent, not the text itself.
    EXPECT_EQ(readFile(folder / "foto.jpg"), std::string("\xff\xd8\xff\xe0\x00\x10", 6));
    EXPECT_EQ(readFile(folder / ".._.._fuori.txt"), "ciao");

    // The outbox may send the same message again: nothing new.
    const std::string after = counts();
    // A difference from before proves that the first run wrote rows. The resend must then be
    // recognised by its Message-ID and must leave every count as it was.
    EXPECT_NE(after, before);
    EXPECT_EQ(intake().process(request.wire()).kind, Outcome::Kind::AlreadyProcessed);
    EXPECT_EQ(counts(), after);
}

TEST_F(IntakeOnDatabase, offerKeepsTitleAndCategoryOfItsSubject) {
    ClientMessage offer;
    offer.messageId = "offerta-1@client.example";
    offer.subject = "Zelvanni S.r.l. Richiesta Offerta : Nuovo NAS / Categoria : STORAGE";
    offer.firstLine = "Richiesta Offerta :";
    offer.category = "STORAGE";
    // The title is expected to come from the subject text between "Richiesta Offerta :" and "/
    // Categoria", and the category from the block, with status "1".
    const Outcome outcome = intake().process(offer.wire());
    ASSERT_EQ(outcome.kind, Outcome::Kind::Created) << outcome.describe();
    const auto row = m_store->run("SELECT title, categoria, status FROM GATInterventi WHERE id = ?",
                                  {std::to_string(outcome.intervention)});
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(*row[0][0], "Nuovo NAS");
    EXPECT_EQ(*row[0][1], "STORAGE");
    EXPECT_EQ(*row[0][2], "1");
}

TEST_F(IntakeOnDatabase, communicationBecomesTheNextActivityOfItsIntervention) {
    const std::string before = count("GATattivita");
    // 31011 is an intervention of the default VAT number's company in the demo data, so the
    // communication must add exactly one activity to it.
    const Outcome outcome =
        intake().process(ClientMessage::communication(31011, "com-1@client.example").wire());
    ASSERT_EQ(outcome.kind, Outcome::Kind::ActivityAdded) << outcome.describe();
    EXPECT_EQ(outcome.intervention, 31011);
    EXPECT_EQ(std::stoi(count("GATattivita")), std::stoi(before) + 1);

    const ResultSet rows = statement("01234567890");
    bool found = false;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        if (cell(rows, r, 0) == "31011") {
            found = true;
            // Column 4 shows the new activity's time from the fixed clock, followed by a name in
            // parentheses.
            EXPECT_EQ(cell(rows, r, 4), "05 Jan 2026 09:30 (Marco Bianchi)");
        }
    }
    EXPECT_TRUE(found);
}

// name becomes the test's suffix, and reason must occur somewhere in the refusal's text.
struct RefusalCase {
    const char* name;
    ClientMessage message;
    const char* reason; // a part of the reason
};

// Takes the message by value, applies the change and returns the copy. This lets the case list
// build variants inline from captureless lambdas, which convert to this function pointer.
ClientMessage with(ClientMessage m, void (*change)(ClientMessage&)) {
    change(m);
    return m;
}

class IntakeRefusals : public IntakeOnDatabase,
                       public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(IntakeRefusals, leaveTheDatabaseAsItWas) {
    const std::string before = counts();
    ClientMessage message = GetParam().message;
    // Every refused message carries one attachment, so a refusal that still saved files would be
    // caught by the folder check below.
    message.attachments = {{"a.txt", "YQ=="}};
    const Outcome outcome = intake().process(message.wire());
    EXPECT_EQ(outcome.kind, Outcome::Kind::Refused) << outcome.describe();
    EXPECT_NE(outcome.reason.find(GetParam().reason), std::string::npos) << outcome.reason;
    EXPECT_EQ(counts(), before);
    EXPECT_FALSE(fs::exists(m_settings.attachmentsDir));
}

// closedAccount uses the customer inserted in SetUp. The communication cases use 31497, which the
// expected reason treats as another company's intervention, and 999999, which must not exist. An
// empty messageId yields "Message-ID: <>".
INSTANTIATE_TEST_SUITE_P(
    Cases, IntakeRefusals,
    ::testing::Values(
        RefusalCase{"noBlock", with({}, [](ClientMessage& m) { m.withBlock = false; }),
                    "nessun blocco"},
        RefusalCase{"unknownVat", with({}, [](ClientMessage& m) { m.vatNumber = "99999999999"; }),
                    "di nessun cliente"},
        RefusalCase{"closedAccount",
                    with({}, [](ClientMessage& m) { m.vatNumber = "11111111111"; }),
                    "chiuso o bloccato"},
        RefusalCase{"communicationForAnotherCompany",
                    ClientMessage::communication(31497, "c-2@client.example"), "non è del cliente"},
        RefusalCase{"unknownIntervention",
                    ClientMessage::communication(999999, "c-3@client.example"), "non esiste"},
        RefusalCase{"malformed", with({}, [](ClientMessage& m) { m.messageId = ""; }),
                    "Message-ID"}),
    [](const auto& info) { return std::string(info.param.name); });

// Files 1 and 2 hold the same message, so one is created and one is already processed. File 3 has
// an unknown VAT number. File 4 is 200 description lines of 100 characters, over 20000 bytes
// against a limit of 10000. The .txt file is not an .eml message and must stay where it is.
TEST_F(IntakeOnDatabase, maildirMovesEachMessageAndASecondRunChangesNothing) {
    const fs::path mail = m_dir.path() / "posta";
    fs::create_directories(mail);
    ClientMessage big;
    big.messageId = "grande@client.example";
    big.description.assign(200, std::string(100, 'x'));
    ClientMessage unknown;
    unknown.messageId = "ignoto@client.example";
    unknown.vatNumber = "99999999999";
    std::ofstream(mail / "1.eml", std::ios::binary) << ClientMessage{}.wire();
    std::ofstream(mail / "2.eml", std::ios::binary) << ClientMessage{}.wire(); // sent twice
    std::ofstream(mail / "3.eml", std::ios::binary) << unknown.wire();
    std::ofstream(mail / "4.eml", std::ios::binary) << big.wire();
    std::ofstream(mail / "nota.txt") << "non è un messaggio";

    // Set before intake() builds the Intake that reads it.
    m_settings.maxMessageBytes = 10000;
    std::ostringstream log;
    const Intake::Totals totals = intake().processMaildir(mail, log);
    EXPECT_EQ(totals.created, 1);
    EXPECT_EQ(totals.alreadyProcessed, 1);
    EXPECT_EQ(totals.refused, 2);
    EXPECT_EQ(totals.failed, 0);
    EXPECT_TRUE(fs::exists(mail / "elaborati/1.eml"));
    EXPECT_TRUE(fs::exists(mail / "elaborati/2.eml"));
    // Refused messages move to "scartati", and each gets a ".motivo" file holding its reason;
    // handled ones move to "elaborati".
    EXPECT_NE(readFile(mail / "scartati/3.eml.motivo").find("99999999999 di nessun cliente"),
              std::string::npos);
    EXPECT_NE(readFile(mail / "scartati/4.eml.motivo").find("oltre il limite di 10000"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(mail / "nota.txt"));
    const std::string lines = log.str();
    // One log line is expected per .eml file, four in all; nota.txt produces none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;

    const std::string after = counts();
    std::ostringstream secondLog;
    // The second run must find no message left to handle and must write nothing.
    const Intake::Totals second = intake().processMaildir(mail, secondLog);
    EXPECT_EQ(second.created + second.refused + second.alreadyProcessed, 0);
    EXPECT_EQ(counts(), after);
}

// Debian's dovecot on 127.0.0.1 (tests/peers/imap_peer.sh), IMAPS only, one mailbox.
class ImapPeer {
public:
    // Each test process gets its own folder. run("start") returns the port printed by the script,
    // or an empty string if the script fails, which started() reports.
    ImapPeer() : m_dir(fs::temp_directory_path() / ("hzimap-" + std::to_string(::getpid()))) {
        m_port = run("start");
    }
    ~ImapPeer() { run("stop"); }
    ImapPeer(const ImapPeer&) = delete;
    ImapPeer& operator=(const ImapPeer&) = delete;

    // Holds the mailbox URL on the peer's port, user, password and the certificate file the script
    // leaves in the peer's folder.
    ImapSettings settings() const {
        return {"imaps://127.0.0.1:" + m_port + "/INBOX", "help", "segreta",
                (m_dir / "cert.pem").string()};
    }
    bool started() const { return !m_port.empty(); }
    // Writes the raw message into the user's Maildir "new" folder, from which the server lists it.
    void deliver(const std::string& name, const std::string& raw) const {
        std::ofstream(m_dir / "home/help/Maildir/new" / name, std::ios::binary) << raw;
    }

private:
    // Both paths are single-quoted for the shell. Standard output is read in 64-byte pieces and
    // trailing newlines are stripped. A failed popen or a non-zero exit status returns an empty
    // string.
    std::string run(const std::string& command) const {
        const std::string line = "'" + (sourceDir() / "tests/peers/imap_peer.sh").string() + "' " +
                                 command + " '" + m_dir.string() + "'";
        FILE* out = ::popen(line.c_str(), "r");
        std::string text;
        char buffer[64];
        while (out != nullptr && std::fgets(buffer, sizeof buffer, out) != nullptr) {
            text += buffer;
        }
        const int status = out != nullptr ? ::pclose(out) : -1;
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return status == 0 ? text : std::string();
    }
    fs::path m_dir;
    std::string m_port;
};

TEST_F(IntakeOnDatabase, imapMessagesAreMarkedOnceAndNeverDeleted) {
    ImapPeer peer;
    ASSERT_TRUE(peer.started());
    ClientMessage unknown;
    unknown.messageId = "ignoto@client.example";
    unknown.vatNumber = "99999999999";
    peer.deliver("1.eml", ClientMessage{}.wire());
    peer.deliver("2.eml", unknown.wire());
    peer.deliver("3.eml", ClientMessage{}.wire()); // the same request again

    // All three delivered messages must be listed as unmarked before the intake runs.
    ImapMailbox mailbox(peer.settings());
    const std::vector<std::uint64_t> uids = mailbox.unmarked();
    ASSERT_EQ(uids.size(), 3u);
    const std::string before = counts();
    std::ostringstream log;
    const Intake::Totals totals = intake().processImap(mailbox, log);
    EXPECT_EQ(totals.created, 1) << log.str();
    EXPECT_EQ(totals.refused, 1) << log.str();
    EXPECT_EQ(totals.alreadyProcessed, 1) << log.str();
    EXPECT_NE(log.str().find("di nessun cliente"), std::string::npos) << log.str();
    const std::string after = counts();
    EXPECT_NE(after, before);

    // After one run none remain unmarked, whether created, refused or duplicate, so a second run
    // handles nothing.
    EXPECT_TRUE(mailbox.unmarked().empty());
    const Intake::Totals second = intake().processImap(mailbox, log);
    EXPECT_EQ(second.created + second.refused + second.alreadyProcessed, 0);
    EXPECT_EQ(counts(), after);
    // Every message can still be fetched with its headers, so processing marked the messages
    // without deleting any.
    for (const std::uint64_t uid : uids) {
        EXPECT_NE(mailbox.fetch(uid).find("Message-ID:"), std::string::npos) << uid;
    }
}

TEST(ImapMailboxErrors, aServerThatIsNotThereIsAnError) {
    // Port 1 on the loopback has no listener here. Listing must throw rather than return an empty
    // list.
    ImapMailbox mailbox({"imaps://127.0.0.1:1/INBOX", "help", "segreta", {}});
    EXPECT_THROW(mailbox.unmarked(), std::runtime_error);
}

} // namespace
