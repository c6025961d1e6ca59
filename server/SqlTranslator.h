// Turns statements written for the help desk's SQL Server database into SQLite statements.
// It understands the constructs the help desk's queries use (LEN, LEFT, SUBSTRING, CONCAT,
// CONVERT and CAST to character types, date styles, CHAR(n) joined with +, bracketed names,
// N'' literals, TOP, WITH (NOLOCK), DATEADD, OFFSET ... FETCH); everything else is passed
// through and left to the engine to accept or refuse. The same statement goes to SQLite or, with
// its own functions and numbered parameters, to PostgreSQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Kestova::CloudDb::Server {

enum class SqlDialect { Sqlite, Postgres };

struct TranslatedSql {
    std::string text;
    // PostgreSQL: the names of $1, $2, ... in order, without their ':' or '@'. SQLite keeps the
    // parameters as written and binds them by name.
    std::vector<std::string> parameters;
    // The ORDER BY keys as columns of the answer, the last hiddenColumns of which the statement
    // only carries for them: the server orders tied rows by every column and drops those.
    std::vector<std::size_t> tieKeys;
    std::size_t hiddenColumns = 0;
    // For each of tieKeys, whether it orders downwards.
    std::vector<bool> descendingKeys;
    // PostgreSQL: the same statement without its ORDER BY, when that is its last clause and the
    // keys are all columns of the answer (hidden ones included): the same rows, for a server that
    // orders them itself. Empty otherwise.
    std::string unorderedText;
};

// A script (several statements, tables created) also has the column types of their server that
// the engine names otherwise mapped.
TranslatedSql translateTSql(std::string_view sql, SqlDialect dialect, bool script = false);

// Throws ServerError for text it cannot take apart (an unterminated literal, unbalanced
// parentheses, a function called with the wrong number of arguments, an unknown target type).
// To SQLite.
std::string translateTSql(std::string_view sql);

} // namespace Kestova::CloudDb::Server
