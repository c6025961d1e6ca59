/*
 * Parses the account configuration line by line into Accounts and looks accounts up by their
 * credentials. load keeps the account being read in an optional. Each section header, and the end
 * of the file, calls finish, which validates that account, resolves a relative file against the
 * configuration's folder and adds it. Lines inside a [server] section are skipped, and every error
 * throws ServerError naming the line. find scans in file order and returns a copy of the first
 * match.
 */
#include "Accounts.h"

#include "CloudDbText.h"
#include "ServerError.h"

#include <fstream>

namespace Kestova::CloudDb::Server {

namespace {

std::string trim(const std::string& s) {
    // Spaces, tabs and carriage returns are trimmed, so files with CRLF endings parse; a line of
    // blanks only gives an empty string.
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

Accounts Accounts::load(const std::filesystem::path& configFile) {
    std::ifstream in(configFile);
    if (!in) {
        throw ServerError("Impossibile leggere la configurazione " + configFile.string() + ".");
    }
    const std::filesystem::path folder = configFile.parent_path();
    Accounts accounts;
    std::optional<Account> current;
    // The line passed is that of the header closing the account, or the last line at end of file,
    // so errors point just past the faulty block.
    auto finish = [&](int line) {
        if (!current) {
            return;
        }
        // The emptiness test requires exactly one of file and postgres: it fails when both are set
        // and when both are empty.
        if (current->user.empty() || current->database.empty() ||
            current->file.empty() == current->postgres.empty()) {
            throw ServerError("Configurazione " + configFile.string() + ", riga " +
                              std::to_string(line) +
                              ": un account richiede user, database e file oppure postgres.");
        }
        if (!current->file.empty() && current->file.is_relative()) {
            current->file = folder / current->file;
        }
        accounts.add(std::move(*current));
        current.reset();
    };
    std::string text;
    int lineNumber = 0;
    bool serverSection = false; // the server's own settings, read by the program
    while (std::getline(in, text)) {
        ++lineNumber;
        const std::string line = trim(text);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        // Headers must match exactly after trimming; "[Account]" has no '=' and is rejected below
        // as an unrecognised line.
        if (line == "[account]" || line == "[server]") {
            finish(lineNumber);
            serverSection = line == "[server]";
            if (!serverSection) {
                current = Account{};
            }
            continue;
        }
        if (serverSection) {
            continue;
        }
        const auto eq = line.find('=');
        // A key line before any [account] header, or a line without '=', is rejected.
        if (!current || eq == std::string::npos) {
            throw ServerError("Configurazione " + configFile.string() + ", riga " +
                              std::to_string(lineNumber) + ": riga non riconosciuta.");
        }
        const std::string key = trim(line.substr(0, eq));
        // Splitting at the first '=' keeps a connection string such as "host=db1 dbname=hz" whole.
        const std::string value = trim(line.substr(eq + 1));
        // A repeated key overwrites its earlier value.
        if (key == "user") {
            current->user = value;
        } else if (key == "password") {
            current->password = value;
        } else if (key == "database") {
            current->database = value;
        } else if (key == "file") {
            current->file = value;
        } else if (key == "postgres") {
            current->postgres = value;
        } else {
            throw ServerError("Configurazione " + configFile.string() + ", riga " +
                              std::to_string(lineNumber) + ": chiave sconosciuta \"" + key + "\".");
        }
    }
    finish(lineNumber);
    // A file holding only [server] sections, or no sections at all, is refused.
    if (accounts.empty()) {
        throw ServerError("La configurazione " + configFile.string() + " non contiene account.");
    }
    return accounts;
}

std::optional<Account> Accounts::find(const std::string& user, const std::string& password,
                                      const std::string& database) const {
    for (const Account& a : m_accounts) {
        // When two accounts have the same credentials, the first in the file wins.
        if (a.user == user && a.password == password && SameTextAscii(a.database, database)) {
            return a;
        }
    }
    return std::nullopt;
}

} // namespace Kestova::CloudDb::Server
