// The server's settings from its command line and its configuration file. Every option is one
// row of a table that also gives its key in the file's [server] section and its line in the
// usage text, so an option is added in one place.
#pragma once

#include "Accounts.h"
#include "Database.h"
#include "Server.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Kestova::CloudDb::Server {

struct ServerSettings {
    ServerOptions server;
    std::filesystem::path configFile;
    std::filesystem::path dbFile;
    std::string postgres; // libpq connection string, in place of dbFile
    StatementLimits limits;
    DateLanguage language = DateLanguage::English;
    std::vector<std::filesystem::path> initScripts;
    // The account of --db; the demo's by default.
    Account single{"help_zelvanni", "%91!~~Rm", "Help_Zelvanni", {}, {}};
    bool help = false;
};

// Reads the command line (without the program name) and the configuration file it names;
// options on the command line win over the file's keys. Throws ServerError in Italian.
// The accounts are not loaded here: see loadAccounts.
ServerSettings parseSettings(const std::vector<std::string>& args);

// The accounts of the configuration file's [account] sections or, when it has none, the one
// account of --db (whose database is first created from --init-sql scripts when missing) or of
// --postgres (whose database is filled by them only while it has no table).
Accounts loadAccounts(const ServerSettings& settings);

std::string usage();

} // namespace Kestova::CloudDb::Server
