// The accounts a server accepts: user name, password and database name, each database being a
// SQLite file or a PostgreSQL database. Read from a small configuration file:
//
//   [account]
//   user = help_zelvanni
//   password = %91!~~Rm
//   database = Help_Zelvanni
//   file = Help_Zelvanni.sqlite     (relative paths are taken from the file's folder)
//   postgres = host=db1 dbname=hz   (a libpq connection string, in place of file)
//
// A [server] section holds the program's own settings and is skipped here.
// Blank lines and lines starting with '#' or ';' are ignored; values are taken as they stand
// after the first '=', trimmed of blanks at both ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Kestova::CloudDb::Server {

struct Account {
    std::string user;
    std::string password;
    std::string database;
    std::filesystem::path file;
    std::string postgres; // libpq connection string; when set, file is not used
};

class Accounts {
public:
    void add(Account account) { m_accounts.push_back(std::move(account)); }
    bool empty() const { return m_accounts.empty(); }
    const std::vector<Account>& all() const { return m_accounts; }

    // Throws ServerError naming the line of a malformed file.
    static Accounts load(const std::filesystem::path& configFile);

    // User names and passwords match exactly; database names without regard to letter case.
    std::optional<Account> find(const std::string& user, const std::string& password,
                                const std::string& database) const;

private:
    std::vector<Account> m_accounts;
};

} // namespace Kestova::CloudDb::Server
