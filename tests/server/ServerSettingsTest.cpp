// The server's options from the command line and the configuration file's [server] section.
#include "ServerSettings.h"
#include "ServerError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace Kestova::CloudDb::Server;

namespace {

// Fixture that gives each test a fresh folder under the system's temporary folder and removes it
// in TearDown, so configuration files written by one test are not seen by another.
class ServerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the current test's name, so two tests in
        // one run get different folders; create_directories also makes any missing parent folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("hzset-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Writes the text to server.conf in the test's folder, replacing any earlier one, and returns
    // its path; the stream is a temporary, so it is flushed and closed before parseSettings reads
    // the file.
    std::string config(const std::string& text) {
        const auto file = m_dir / "server.conf";
        std::ofstream(file) << text;
        return file.string();
    }

    std::filesystem::path m_dir;
};

// The file asks for port 5000 but --port 7000 is given, so the command line must win; keys the
// file leaves out keep their defaults.
TEST_F(ServerSettingsTest, commandLineWinsOverTheFileAndFilePathsAreTakenFromItsFolder) {
    const std::string file = config("[server]\nport = 5000\nhandshake-timeout-s = 3\n"
                                    "max-memory-mb = 64\nlog = sì\ndb = dati/demo.sqlite\n"
                                    "language = Italiano\n"
                                    "[account]\nuser = u\npassword = p\ndatabase = D\nfile = x\n");
    const ServerSettings s = parseSettings({"--port", "7000", "--config", file});
    EXPECT_EQ(s.server.port, 7000);
    EXPECT_EQ(s.server.handshakeTimeout, std::chrono::seconds(3));
    EXPECT_EQ(s.server.idleTimeout, std::chrono::seconds(300));
    // 64 MB in bytes: 64 << 20 = 67108864.
    EXPECT_EQ(s.server.maxMemoryBytes, std::size_t{64} << 20);
    EXPECT_EQ(s.server.maxClients, 2000u);
    EXPECT_EQ(s.server.maxClientsPerAddress, 32u);
    // The file's "sì" is read as true.
    EXPECT_TRUE(s.server.log);
    EXPECT_EQ(s.dbFile, m_dir / "dati/demo.sqlite");
    EXPECT_EQ(s.language, DateLanguage::Italian);
    // With no arguments and no file the language falls back to English.
    EXPECT_EQ(parseSettings({}).language, DateLanguage::English);
    // The [account] sections are still the accounts', and the [server] section is not one.
    const Accounts accounts = loadAccounts(s);
    // loadAccounts reads the same file named by --config; only the [account] section becomes an
    // account, so [server] must not add a second one.
    ASSERT_EQ(accounts.all().size(), 1u);
    EXPECT_EQ(accounts.all()[0].file, m_dir / "x");
}

// TLS files are taken from the configuration file's folder; a half or unusable pair stops the
// server at start with a message that names the file.
TEST_F(ServerSettingsTest, tlsFilesFromTheFileAndUnusableOnesRefusedAtStart) {
    // Relative TLS paths in the file are resolved against the file's folder, not the working
    // directory.
    const ServerSettings s = parseSettings(
        {"--config", config("[server]\ntls-cert = tls/a.crt\ntls-key = tls/a.key\n")});
    EXPECT_EQ(s.server.tlsCertificate, m_dir / "tls/a.crt");
    EXPECT_EQ(s.server.tlsKey, m_dir / "tls/a.key");

    // The certificates are made by a script under the source tree, so HZ_SOURCE_DIR must be set.
    const char* root = std::getenv("HZ_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    // Runs the script twice with the shared ca folder, making the pairs tls/a and tls/b; each run
    // must exit with 0.
    for (const char* name : {"a", "b"}) {
        const std::string cmd = std::string(root) + "/scripts/make-tls-cert.sh " +
                                (m_dir / "ca").string() + " " + (m_dir / "tls" / name).string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    const std::string a = (m_dir / "tls/a").string();
    const std::string b = (m_dir / "tls/b").string();
    // Each case gives a certificate, a key and the expected start of the error: a missing key, a
    // certificate file that does not exist (a.pem) and a key from pair b that does not belong to
    // certificate a.
    const struct {
        std::string certificate, key, message;
    } cases[] = {
        {a + ".crt", "", "Per TLS indicare sia il certificato (--tls-cert) sia la chiave"},
        {a + ".pem", a + ".key", "Impossibile usare il certificato TLS " + a + ".pem: "},
        {a + ".crt", b + ".key", "Impossibile usare la chiave privata TLS " + b + ".key: "},
    };
    for (const auto& c : cases) {
        ServerOptions options;
        // Port 0 lets the system choose a free port; the bad pair must already make the
        // constructor throw.
        options.port = 0;
        options.tlsCertificate = c.certificate;
        options.tlsKey = c.key;
        try {
            Server server(options);
            ADD_FAILURE() << "accepted " << c.certificate << " " << c.key;
        } catch (const ServerError& e) {
            // rfind(message, 0) == 0 checks that the error starts with the expected text, so the
            // library's own reason after the colon may vary.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    ServerOptions good;
    good.port = 0;
    good.tlsCertificate = a + ".crt";
    good.tlsKey = a + ".key";
    // The matching pair a.crt and a.key must be accepted.
    EXPECT_NO_THROW(Server{good});
}

// One refused setting: the case name used in the test's name, the command-line arguments, the
// optional file text and the expected start of the error.
struct BadSetting {
    const char* name;
    std::vector<std::string> args;
    std::string fileText; // written to a file passed with --config when not empty
    std::string message;  // the start of the error
};

class ServerSettingsRefused : public ServerSettingsTest,
                              public ::testing::WithParamInterface<BadSetting> {};

TEST_P(ServerSettingsRefused, withAnItalianMessage) {
    std::vector<std::string> args = GetParam().args;
    std::string prefix;
    if (!GetParam().fileText.empty()) {
        const std::string file = config(GetParam().fileText);
        args.insert(args.end(), {"--config", file});
        prefix = "Configurazione " + file + ", riga 2: ";
    }
    try {
        parseSettings(args);
        // parseSettings must throw; reaching this line means the bad setting was accepted.
        FAIL() << "accepted";
    } catch (const ServerError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(prefix + GetParam().message, 0), 0u) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSettingsRefused,
    ::testing::Values(
        BadSetting{"unknownOption", {"--max-client", "3"}, "", "Opzione sconosciuta: --max-client"},
        BadSetting{
            "missingValue", {"--idle-timeout-s"}, "", "Manca il valore di --idle-timeout-s."},
        BadSetting{"zeroTimeout",
                   {"--handshake-timeout-s", "0"},
                   "",
                   "Valore non valido per --handshake-timeout-s: \"0\" (ammessi da 1 a 86400)."},
        BadSetting{"unknownLanguage",
                   {"--language", "klingon"},
                   "",
                   "Valore non valido per --language: \"klingon\" (us_english o italiano)."},
        BadSetting{
            "unknownKey", {}, "[server]\nmax-client = 3\n", "chiave sconosciuta \"max-client\"."},
        BadSetting{"configInTheFile",
                   {},
                   "[server]\nconfig = altro.conf\n",
                   "chiave sconosciuta \"config\"."},
        BadSetting{"badNumberInTheFile",
                   {},
                   "[server]\nmax-memory-mb = tanta\n",
                   "Valore non valido per max-memory-mb: \"tanta\""},
        BadSetting{"badSwitchInTheFile",
                   {},
                   "[server]\nlog = forse\n",
                   "Valore non valido per log: \"forse\" (sì o no)."}),
    [](const auto& info) { return info.param.name; });

} // namespace
