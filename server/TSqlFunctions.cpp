/*
 * Implements the SQLite scalar functions tsql_datestyle, tsql_len and tsql_concat, and the date
 * formatting they share with formatDateStyle. A date held as text is split by parseDateTime into
 * DateTimeParts, and writeDate then writes it in one numbered style through DateWriter into a
 * fixed stack buffer. Month names come from a process-wide atomic language that is read at each
 * call. registerTSqlFunctions attaches all three functions to one connection and marks them
 * deterministic and innocuous, so SQLite may also use them inside schema objects.
 */
#include "TSqlFunctions.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace Kestova::CloudDb::Server {

namespace {

// The time fields stay at zero when the text carries only a date, so a date-only value prints as
// midnight.
struct DateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Reads exactly count digits, and pos and out change only on success. For example, "0705" with
// count 2 at pos 0 gives 7 and moves pos to 2, while "7a" fails and leaves both untouched.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
    if (pos + count > s.size()) {
        return false;
    }
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = s[pos + k];
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

// Moves past c only when c is the very next character, so the caller can try ' ' and then 'T' at
// the same position.
bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Accepts "yyyy-mm-dd", optionally followed by ' ' or 'T' and "hh:mi", then ":ss" and ".fraction".
// Leftover text, a month outside 1–12, a day outside 1–31, an hour over 23, or a minute or second
// over 59 gives nullopt.
std::optional<DateTimeParts> parseDateTime(std::string_view s) {
    DateTimeParts d;
    std::size_t pos = 0;
    if (!readDigits(s, pos, 4, d.year) || !expect(s, pos, '-') || !readDigits(s, pos, 2, d.month) ||
        !expect(s, pos, '-') || !readDigits(s, pos, 2, d.day)) {
        return std::nullopt;
    }
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) {
        return std::nullopt;
    }
    if (pos == s.size()) {
        return d;
    }
    if (!expect(s, pos, ' ') && !expect(s, pos, 'T')) {
        return std::nullopt;
    }
    if (!readDigits(s, pos, 2, d.hour) || !expect(s, pos, ':') ||
        !readDigits(s, pos, 2, d.minute)) {
        return std::nullopt;
    }
    if (expect(s, pos, ':')) {
        if (!readDigits(s, pos, 2, d.second)) {
            return std::nullopt;
        }
        if (expect(s, pos, '.')) {
            // Fractions of any length; milliseconds are the first three digits.
            int scale = 100;
            std::size_t digits = 0;
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
                d.millisecond += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
                ++digits;
            }
            if (digits == 0) {
                return std::nullopt;
            }
        }
    }
    if (pos != s.size() || d.hour > 23 || d.minute > 59 || d.second > 59) {
        return std::nullopt;
    }
    return d;
}

constexpr std::array<const char*, 12> kEnglishMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 12> kItalianMonths = {"gen", "feb", "mar", "apr", "mag", "giu",
                                                        "lug", "ago", "set", "ott", "nov", "dic"};

// Read and written from any thread without a lock; the atomic makes that well defined.
std::atomic<DateLanguage> g_dateLanguage{DateLanguage::English};

// Writes dates digit by digit into a caller's buffer: the interventions statement formats one
// date per row, and printf's parsing of the pattern cost more than the work itself.
class DateWriter {
public:
    // No bounds checks are made: the caller's buffer must hold the whole output, which kDateBuffer
    // provides for every style writeDate handles.
    explicit DateWriter(char* out) : m_out(out) {}
    // Fills right to left and keeps only the lowest width digits: digits(7, 2) writes "07", and
    // digits(123, 2) writes "23".
    DateWriter& digits(int value, int width) {
        for (int k = width - 1; k >= 0; --k) {
            m_out[m_size + k] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        m_size += width;
        return *this;
    }
    // Two places, a blank in place of a leading zero.
    DateWriter& padded(int value) {
        // padded(9) writes " 9" and padded(12) writes "12". This is only correct below 100, which
        // holds for days and 12-hour hours.
        m_out[m_size++] = value >= 10 ? static_cast<char>('0' + value / 10) : ' ';
        m_out[m_size++] = static_cast<char>('0' + value % 10);
        return *this;
    }
    DateWriter& text(const char* s) {
        while (*s != '\0') {
            m_out[m_size++] = *s++;
        }
        return *this;
    }
    DateWriter& put(char c) {
        m_out[m_size++] = c;
        return *this;
    }
    std::size_t size() const { return m_size; }

private:
    char* m_out;
    std::size_t m_size = 0;
};

// A linear search over the fourteen style numbers that writeDate handles. Both callers refuse any
// other number before parsing.
bool knownStyle(int style) {
    static constexpr int kKnown[] = {0,  100, 103, 104, 105, 108, 112,
                                     13, 113, 20,  120, 21,  121, 126};
    for (int k : kKnown) {
        if (k == style) {
            return true;
        }
    }
    return false;
}

// Room for the longest style, 24 characters; years always have four digits.
constexpr std::size_t kDateBuffer = 32;

// Returns the number of bytes written, with no terminating NUL. For style 100, hour 13 gives
// hour12 1 with "PM", and hour 0 gives 12 with "AM". Style 112 writes eight digits, yyyymmdd.
std::size_t writeDate(const DateTimeParts& d, int style, DateLanguage language, char* out) {
    DateWriter w(out);
    const char* mon = shortMonthName(d.month, language);
    switch (style) {
    case 0:
    case 100: {
        const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
        w.text(mon).put(' ').padded(d.day).put(' ').digits(d.year, 4).put(' ').padded(hour12);
        w.put(':').digits(d.minute, 2).text(d.hour < 12 ? "AM" : "PM");
        break;
    }
    case 103:
        w.digits(d.day, 2).put('/').digits(d.month, 2).put('/').digits(d.year, 4);
        break;
    case 104:
        w.digits(d.day, 2).put('.').digits(d.month, 2).put('.').digits(d.year, 4);
        break;
    case 105:
        w.digits(d.day, 2).put('-').digits(d.month, 2).put('-').digits(d.year, 4);
        break;
    case 108:
        w.digits(d.hour, 2).put(':').digits(d.minute, 2).put(':').digits(d.second, 2);
        break;
    case 112:
        w.digits(d.year, 4).digits(d.month, 2).digits(d.day, 2);
        break;
    case 13:
    case 113:
        w.digits(d.day, 2).put(' ').text(mon).put(' ').digits(d.year, 4).put(' ');
        w.digits(d.hour, 2).put(':').digits(d.minute, 2).put(':').digits(d.second, 2);
        w.put(':').digits(d.millisecond, 3);
        break;
    // knownStyle lets only these five numbers reach here. 20/120 stop at seconds, 21/121 add
    // milliseconds, and 126 adds milliseconds with 'T' between date and time.
    default: // 20/120, 21/121, 126
        w.digits(d.year, 4).put('-').digits(d.month, 2).put('-').digits(d.day, 2);
        w.put(style == 126 ? 'T' : ' ').digits(d.hour, 2).put(':').digits(d.minute, 2);
        w.put(':').digits(d.second, 2);
        if (style != 20 && style != 120) {
            w.put('.').digits(d.millisecond, 3);
        }
    }
    return w.size();
}

// The text is requested first, which converts a number to text, and the byte count is then read
// for that text. A null pointer becomes an empty view.
std::string_view textOf(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    return std::string_view(text != nullptr ? text : "", static_cast<std::size_t>(size));
}

// A NULL value gives NULL, an unknown style raises an SQL error, and a value that isn't a date
// comes back unchanged. The style is read as an integer, so the text '103' works like 103.
void dateStyleFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view value = textOf(argv[0]);
    const int style = sqlite3_value_int(argv[1]);
    if (!knownStyle(style)) {
        const std::string message = "Stile di data " + std::to_string(style) + " non supportato.";
        sqlite3_result_error(context, message.c_str(), -1);
        return;
    }
    const auto parsed = parseDateTime(value);
    if (!parsed) {
        // SQLITE_TRANSIENT makes SQLite copy the text, because value points into memory owned by
        // argv[0].
        sqlite3_result_text64(context, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    char buffer[kDateBuffer];
    const std::size_t size = writeDate(*parsed, style, dateLanguage(), buffer);
    // The buffer lives on this function's stack, so SQLite must copy it before the function
    // returns.
    sqlite3_result_text64(context, buffer, size, SQLITE_TRANSIENT, SQLITE_UTF8);
}

// tsql_len(value): characters up to the last one that is not a blank, counted on the UTF-8
// bytes in place, as length(rtrim(value, ' ')) counts them but without the trimmed copy.
void lenFunction(sqlite3_context* context, int /*argc*/, sqlite3_value** argv) {
    // Only trailing spaces are dropped, not tabs. "ab  " gives 2, and a two-byte character
    // followed by a blank gives 1.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* p = sqlite3_value_text(argv[0]);
    // Null text for a value that isn't NULL means the conversion to text ran out of memory.
    if (p == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    std::size_t n = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    while (n > 0 && p[n - 1] == ' ') {
        --n;
    }
    // SQLite's own counting: text ends at a NUL, and a lead byte takes every continuation
    // byte that follows it, so malformed sequences count the same way.
    std::int64_t characters = 0;
    std::size_t i = 0;
    while (i < n && p[i] != 0) {
        ++characters;
        if (p[i++] >= 0xC0) {
            while (i < n && (p[i] & 0xC0) == 0x80) {
                ++i;
            }
        }
    }
    sqlite3_result_int64(context, characters);
}

// tsql_concat(a, b, ...): the arguments as text, a null one as empty, built in one allocation
// instead of one per joined pair.
void concatFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // Works in two passes. The first converts each argument to text, sums the bytes and checks the
    // total against the connection's length limit, which a -1 reads without changing. The second
    // pass copies the bytes. For example, ('ab', NULL, 12) sums to 4 and yields "ab12".
    sqlite3_uint64 total = 0;
    for (int k = 0; k < argc; ++k) {
        if (sqlite3_value_type(argv[k]) != SQLITE_NULL) {
            if (sqlite3_value_text(argv[k]) == nullptr) {
                sqlite3_result_error_nomem(context);
                return;
            }
            total += static_cast<sqlite3_uint64>(sqlite3_value_bytes(argv[k]));
        }
    }
    const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
    if (total > static_cast<sqlite3_uint64>(limit)) {
        sqlite3_result_error_toobig(context);
        return;
    }
    // One extra byte holds the NUL. With no arguments, or only NULL ones, total is 0 and the
    // result is the empty string.
    auto* out = static_cast<char*>(sqlite3_malloc64(total + 1));
    if (out == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sqlite3_uint64 at = 0;
    for (int k = 0; k < argc; ++k) {
        if (sqlite3_value_type(argv[k]) != SQLITE_NULL) {
            // Reuses the text converted in the first pass, so this pass adds no conversion and no
            // new point of failure.
            const std::string_view text = textOf(argv[k]);
            std::memcpy(out + at, text.data(), text.size());
            at += text.size();
        }
    }
    out[at] = '\0';
    // Passing sqlite3_free as the destructor hands ownership of out to SQLite, which frees it when
    // the result is done with.
    sqlite3_result_text64(context, out, at, sqlite3_free, SQLITE_UTF8);
}

} // namespace

void setDateLanguage(DateLanguage language) {
    // Relaxed ordering publishes only the value itself, which is all a reader needs.
    // tsql_datestyle sees a change at its next call.
    g_dateLanguage.store(language, std::memory_order_relaxed);
}

DateLanguage dateLanguage() {
    return g_dateLanguage.load(std::memory_order_relaxed);
}

// at() throws std::out_of_range for a month outside 1–12; parseDateTime never yields one.
const char* shortMonthName(int month, DateLanguage language) {
    const auto& names = language == DateLanguage::Italian ? kItalianMonths : kEnglishMonths;
    return names.at(static_cast<std::size_t>(month - 1));
}

// Follows the same path as tsql_datestyle, but an unknown style gives nullopt instead of an SQL
// error.
std::optional<std::string> formatDateStyle(std::string_view value, int style,
                                           DateLanguage language) {
    if (!knownStyle(style)) {
        return std::nullopt;
    }
    const auto parsed = parseDateTime(value);
    if (!parsed) {
        return std::string(value);
    }
    char buffer[kDateBuffer];
    return std::string(buffer, writeDate(*parsed, style, language, buffer));
}

void registerTSqlFunctions(sqlite3* db) {
    // Pure functions of their arguments: SQLite may factor them out of loops, and a schema's
    // views and indexes may use them.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    // Registration is per connection: tsql_datestyle takes two arguments, tsql_len one, and
    // tsql_concat any number, which the -1 allows.
    sqlite3_create_function_v2(db, "tsql_datestyle", 2, kFlags, nullptr, dateStyleFunction, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "tsql_len", 1, kFlags, nullptr, lenFunction, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "tsql_concat", -1, kFlags, nullptr, concatFunction, nullptr,
                               nullptr, nullptr);
}

} // namespace Kestova::CloudDb::Server
