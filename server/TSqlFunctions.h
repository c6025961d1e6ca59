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

// The language of the month names that the date styles 0/100 and 13/113 write, as the default
// language of their server's login: us_english ("Dec") unless the help desk chose Italian
// ("dic"). Process-wide, set before the first database is opened (Database::configureProcess).
enum class DateLanguage { English, Italian };
void setDateLanguage(DateLanguage language);
DateLanguage dateLanguage();
// The short name of a month, 1 to 12.
const char* shortMonthName(int month, DateLanguage language);

// The formatting behind tsql_datestyle; none when the style is not one the server knows.
// A value that does not read as a date is returned unchanged.
std::optional<std::string> formatDateStyle(std::string_view value, int style,
                                           DateLanguage language = dateLanguage());

} // namespace Kestova::CloudDb::Server
