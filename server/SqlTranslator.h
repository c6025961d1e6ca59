// Turns statements written for the help desk's SQL Server database into SQLite statements.
// It understands the constructs the help desk's queries use (LEN, LEFT, SUBSTRING, CONCAT,
// CONVERT and CAST to character types, date styles, CHAR(n) joined with +, bracketed names,
// N'' literals); everything else is passed through and left to SQLite to accept or refuse.
#pragma once

#include <string>
#include <string_view>

namespace Kestova::CloudDb::Server {

// Throws ServerError for text it cannot take apart (an unterminated literal, unbalanced
// parentheses, a function called with the wrong number of arguments, an unknown target type).
std::string translateTSql(std::string_view sql);

} // namespace Kestova::CloudDb::Server
