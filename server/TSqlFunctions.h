// SQLite functions that stand in for SQL Server built-ins the translator cannot express in
// SQLite's own terms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace Kestova::CloudDb::Server {

// tsql_datestyle(value, style): a date held as text "yyyy-mm-dd[ hh:mi[:ss[.fff]]]" written in
// one of the numbered date styles; a value that is not such a date comes back as text unchanged.
// tsql_len(value): characters without the trailing blanks. tsql_concat(a, b, ...): the arguments
// joined as text, a null one taken as empty.
void registerTSqlFunctions(sqlite3* db);

// The formatting behind tsql_datestyle; none when the style is not one the server knows.
// A value that does not read as a date is returned unchanged.
std::optional<std::string> formatDateStyle(std::string_view value, int style);

} // namespace Kestova::CloudDb::Server
