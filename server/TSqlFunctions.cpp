#include "TSqlFunctions.h"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cstdio>

namespace Kestova::CloudDb::Server {

namespace {

struct DateTimeParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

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

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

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

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

template <typename... Args> std::string format(const char* pattern, Args... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

void dateStyleFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const std::string_view value(text != nullptr ? text : "", static_cast<std::size_t>(size));
    const int style = sqlite3_value_int(argv[1]);
    const auto result = formatDateStyle(value, style);
    if (!result) {
        const std::string message = "Stile di data " + std::to_string(style) + " non supportato.";
        sqlite3_result_error(context, message.c_str(), -1);
        return;
    }
    sqlite3_result_text(context, result->c_str(), static_cast<int>(result->size()),
                        SQLITE_TRANSIENT);
}

} // namespace

std::optional<std::string> formatDateStyle(std::string_view value, int style) {
    static constexpr int kKnown[] = {0,  100, 103, 104, 105, 108, 112,
                                     13, 113, 20,  120, 21,  121, 126};
    bool known = false;
    for (int k : kKnown) {
        known = known || k == style;
    }
    if (!known) {
        return std::nullopt;
    }
    const auto parsed = parseDateTime(value);
    if (!parsed) {
        return std::string(value);
    }
    const DateTimeParts& d = *parsed;
    const char* mon = kMonths[static_cast<std::size_t>(d.month - 1)];
    switch (style) {
    case 0:
    case 100: {
        const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
        return format("%s %2d %04d %2d:%02d%s", mon, d.day, d.year, hour12, d.minute,
                      d.hour < 12 ? "AM" : "PM");
    }
    case 103:
        return format("%02d/%02d/%04d", d.day, d.month, d.year);
    case 104:
        return format("%02d.%02d.%04d", d.day, d.month, d.year);
    case 105:
        return format("%02d-%02d-%04d", d.day, d.month, d.year);
    case 108:
        return format("%02d:%02d:%02d", d.hour, d.minute, d.second);
    case 112:
        return format("%04d%02d%02d", d.year, d.month, d.day);
    case 13:
    case 113:
        return format("%02d %s %04d %02d:%02d:%02d:%03d", d.day, mon, d.year, d.hour, d.minute,
                      d.second, d.millisecond);
    case 20:
    case 120:
        return format("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                      d.second);
    case 21:
    case 121:
        return format("%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour,
                      d.minute, d.second, d.millisecond);
    default: // 126
        return format("%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour,
                      d.minute, d.second, d.millisecond);
    }
}

void registerTSqlFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "tsql_datestyle", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               dateStyleFunction, nullptr, nullptr, nullptr);
}

} // namespace Kestova::CloudDb::Server
