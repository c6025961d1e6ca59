/*
 * Converts field values between the client's variant and the fixed-size little-endian layouts a
 * record buffer holds for each field type code. FieldDataSize gives each type's byte count from
 * its declared size, and CheckFieldDef rejects codes that have none. EncodeFieldValue fills a
 * zeroed buffer of that count from a variant, and DecodeFieldValue reads one back. Dates travel as
 * day numbers with 0001-01-01 as day 1, times as milliseconds since midnight, and a date-time as
 * days times 86400000 plus milliseconds in a double; decoding returns them as dd/mm/yyyy and
 * hh:mm:ss text.
 */
#include "CloudDbFieldTypes.h"

#include "CloudDbClasses.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Kestova::CloudDb {

namespace {

using FT = TFieldType;

// Indexed by the numeric type code; FieldTypeName and the error texts read it, and IsBlobType's
// code ranges follow this order.
constexpr std::array<const char*, kFieldTypeCount> kNames = {
    "ftUnknown",      "ftString",      "ftSmallint", "ftInteger",       "ftWord",
    "ftBoolean",      "ftFloat",       "ftCurrency", "ftBCD",           "ftDate",
    "ftTime",         "ftDateTime",    "ftBytes",    "ftVarBytes",      "ftAutoInc",
    "ftBlob",         "ftMemo",        "ftGraphic",  "ftFmtMemo",       "ftParadoxOle",
    "ftDBaseOle",     "ftTypedBinary", "ftCursor",   "ftFixedChar",     "ftWideString",
    "ftLargeint",     "ftADT",         "ftArray",    "ftReference",     "ftDataSet",
    "ftOraBlob",      "ftOraClob",     "ftVariant",  "ftInterface",     "ftIDispatch",
    "ftGuid",         "ftTimeStamp",   "ftFMTBcd",   "ftFixedWideChar", "ftWideMemo",
    "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint",      "ftByte",
    "ftExtended",     "ftConnection",  "ftParams",   "ftStream",        "ftTimeStampOffset",
    "ftObject",       "ftSingle"};

constexpr std::int64_t kMsPerDay = 86400000;

// Writes at offset 0; out must already hold sizeof(T) bytes, which EncodeFieldValue ensures by
// sizing it with FieldDataSize.
template <typename T> void PutLe(Bytes& out, T value) {
    std::memcpy(out.data(), &value, sizeof(T)); // the wire is little-endian, as this host
}

// Reads sizeof(T) bytes from the start of b; DecodeFieldValue checks first that b holds the type's
// data size.
template <typename T> T GetLe(std::span<const std::uint8_t> b) {
    T value{};
    std::memcpy(&value, b.data(), sizeof(T));
    return value;
}

// Days from 0001-01-01 (day 1) in the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counting years from March puts the leap day last, so each 400-year era is 146097 days.
    // Example: 0001-01-01 gives y = 0, doy = 306, doe = 306, and 306 - 719468 + 719162 + 1 = 1.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719162 days from 0001-01-01 to 1970-01-01; the wire counts 0001-01-01 as day 1.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468 + 719162 + 1;
}

// Inverse of DaysFromCivil: day 1 gives z = 306, era 0, yoe 0, mp 10, hence d = 1, m = 1 and y =
// 1.
void CivilFromDays(std::int64_t days, std::int64_t& y, unsigned& m, unsigned& d) {
    const std::int64_t z = days - 1 - 719162 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the following year in the March-based count, hence the added
    // 1.
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Formats as dd/mm/yyyy with zero padding.
std::string DateText(std::int64_t days) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04lld", d, m, static_cast<long long>(y));
    return buf;
}

// Milliseconds from midnight as hh:mm:ss, dropping the part below a second: 45296789 gives
// 12:34:56.
std::string TimeText(std::int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60));
    return buf;
}

// Accepts "yyyy-mm-dd[ hh:mm[:ss]]" and "dd/mm/yyyy[ hh:mm[:ss]]"; returns day and ms.
bool ParseDateTime(const std::string& s, std::int64_t& day, std::int64_t& ms, bool timeOnly) {
    int a = 0, b = 0, c = 0, hh = 0, mi = 0, ss = 0;
    day = 0;
    ms = 0;
    if (timeOnly) {
        // Hours and minutes are required; seconds stay 0 when absent.
        if (std::sscanf(s.c_str(), "%d:%d:%d", &hh, &mi, &ss) < 2)
            return false;
    } else {
        char sep = 0;
        // %c captures the first separator and %*c skips the second without checking it; two
        // numbers, the separator and a third number are required, and a time after a space is
        // optional.
        if (std::sscanf(s.c_str(), "%d%c%d%*c%d %d:%d:%d", &a, &sep, &b, &c, &hh, &mi, &ss) < 4)
            return false;
        int y = a, m = b, d = c;
        // A slash means day first; any other separator reads the numbers as year, month, day.
        if (sep == '/') {
            d = a;
            m = b;
            y = c;
        }
        // Ranges are checked before the day number is computed: month 1..12, day 1..31, year
        // 1..9999.
        if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1 || y > 9999)
            return false;
        day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
    }
    if (hh < 0 || hh > 23 || mi < 0 || mi > 59 || ss < 0 || ss > 59)
        return false;
    // 1000LL widens the product to 64 bits; 10:15:00 gives 36900000.
    ms = (hh * 3600 + mi * 60 + ss) * 1000LL;
    return true;
}

// Throws EDatabaseError naming the value as text and the field type's name.
[[noreturn]] void BadValue(const TXCloudVariant& value, TFieldType type) {
    throw EDatabaseError("Il valore '" + VariantToText(value) + "' non è valido per un campo " +
                         FieldTypeName(type) + ".");
}

// Null reads as 0 and booleans as 0 or 1; a double is rounded half away from zero by llround after
// refusing non-finite values and magnitudes above 9.2e18, just under the int64 limit.
std::int64_t ToInteger(const TXCloudVariant& v, TFieldType type) {
    if (std::holds_alternative<std::monostate>(v))
        return 0;
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d) || std::fabs(*d) > 9.2e18)
            BadValue(v, type);
        return std::llround(*d);
    }
    const auto& s = std::get<std::string>(v);
    std::int64_t out = 0;
    const auto* end = s.data() + s.size();
    // The whole string must parse as a decimal integer: "12" passes, while " 12", "+12" or "12a"
    // throw through BadValue.
    auto [p, ec] = std::from_chars(s.data(), end, out);
    if (ec != std::errc() || p != end)
        BadValue(v, type);
    return out;
}

double ToDouble(const TXCloudVariant& v, TFieldType type) {
    if (std::holds_alternative<std::monostate>(v))
        return 0;
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v))
        return *d;
    // A copy, because commas become dots so that "3,5" parses as 3.5.
    std::string s = std::get<std::string>(v);
    for (char& c : s)
        if (c == ',')
            c = '.';
    double out = 0;
    const auto* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    if (ec != std::errc() || p != end)
        BadValue(v, type);
    return out;
}

std::string ToText(const TXCloudVariant& v) {
    return VariantToText(v);
}

// The lower bound is compared as int64 and the upper one as uint64 for positive i only, so
// unsigned limits compare without sign mix-ups; for std::uint8_t both 300 and -1 throw.
template <typename T> T InRange(std::int64_t i, const TXCloudVariant& v, TFieldType type) {
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (i > 0 &&
         static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        BadValue(v, type);
    return static_cast<T>(i);
}

// x87 80-bit extended: 64-bit mantissa with explicit integer bit, 15-bit exponent.
void DoubleToExtended(double d, std::uint8_t out[10]) {
    // Bytes 0..7 take the mantissa and bytes 8..9 the sign bit over the 15-bit exponent, both
    // little-endian.
    std::memset(out, 0, 10);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    const bool neg = bits >> 63;
    const int exp = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    std::uint64_t mant = 0;
    int e = 0;
    // Zero keeps exponent and mantissa 0; only the sign bit can be set, for -0.
    if (exp == 0 && frac == 0) {
        e = 0;
    } else if (exp == 0x7FF) {
        // Infinity and NaN keep the all-ones exponent and the fraction moves up 11 bits, so a NaN
        // stays a NaN.
        e = 0x7FFF;
        mant = (std::uint64_t{1} << 63) | (frac << 11);
    } else if (exp == 0) { // subnormal double: normalise
        int shift = 0;
        // Shifts the fraction until bit 52 is set, counting the shifts off the exponent; the shift
        // by 11 then puts that bit at 63, the explicit integer bit.
        while (!(frac & (std::uint64_t{1} << 52))) {
            frac <<= 1;
            ++shift;
        }
        e = 1 - 1023 - shift + 16383;
        mant = frac << 11;
    } else {
        // Rebiases the exponent from 1023 to 16383 and sets the integer bit; 1.0 becomes mantissa
        // 1<<63 with exponent 16383.
        e = exp - 1023 + 16383;
        mant = (std::uint64_t{1} << 63) | (frac << 11);
    }
    std::memcpy(out, &mant, 8);
    const auto se = static_cast<std::uint16_t>(e | (neg ? 0x8000 : 0));
    std::memcpy(out + 8, &se, 2);
}

// The value is the mantissa times 2^(e - 16383 - 63), so 1<<63 with e = 16383 gives 1.0; the
// mantissa is rounded to 53 bits, and ldexp gives zero or infinity outside double's range.
double ExtendedToDouble(std::span<const std::uint8_t> b) {
    std::uint64_t mant = 0;
    std::uint16_t se = 0;
    std::memcpy(&mant, b.data(), 8);
    std::memcpy(&se, b.data() + 8, 2);
    const bool neg = se & 0x8000;
    const int e = se & 0x7FFF;
    double v = 0;
    // With the integer bit shifted out, a zero fraction means infinity and anything else NaN.
    if (e == 0x7FFF)
        v = (mant << 1) ? std::numeric_limits<double>::quiet_NaN()
                        : std::numeric_limits<double>::infinity();
    else if (mant != 0)
        v = std::ldexp(static_cast<double>(mant), e - 16383 - 63);
    return neg ? -v : v;
}

// Two upper-case hex digits per byte, high nibble first.
std::string HexText(std::span<const std::uint8_t> b) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (const auto c : b) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

} // namespace

// Codes outside the table give "ftUnknown".
const char* FieldTypeName(TFieldType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < kNames.size() ? kNames[i] : "ftUnknown";
}

// Codes 15..21, 30, 31 and 39, named in kNames ftBlob through ftTypedBinary, ftOraBlob, ftOraClob
// and ftWideMemo.
bool IsBlobType(TFieldType t) {
    const int c = static_cast<int>(t);
    return (c >= 15 && c <= 21) || c == 30 || c == 31 || c == 39;
}

bool IsStringType(TFieldType t) {
    return t == FT::ftString || t == FT::ftFixedChar || t == FT::ftGuid || t == FT::ftOraInterval;
}

bool IsWideStringType(TFieldType t) {
    return t == FT::ftWideString || t == FT::ftFixedWideChar;
}

// Bytes one value takes in a record buffer, or -1 for a type without a fixed layout; blob types
// give 0. With size 20: ftString 21, ftWideString 42, ftVarBytes 22, ftBytes 20.
std::int32_t FieldDataSize(TFieldType t, std::int32_t size) {
    if (IsBlobType(t))
        return 0;
    // An out-of-range declared size counts as 0, so ftString then needs only the terminator's
    // byte.
    if (size < 0 || size > kMaxDeclaredSize)
        size = 0;
    // One more byte for the terminating zero.
    if (IsStringType(t))
        return size + 1;
    // Two bytes per UTF-16 unit plus a two-byte terminator.
    if (IsWideStringType(t))
        return 2 * (size + 1);
    switch (t) {
    case FT::ftSmallint:
    case FT::ftWord:
    case FT::ftBoolean:
        return 2;
    case FT::ftInteger:
    case FT::ftAutoInc:
    case FT::ftLongWord:
    case FT::ftSingle:
    case FT::ftDate:
    case FT::ftTime:
        return 4;
    case FT::ftShortint:
    case FT::ftByte:
        return 1;
    case FT::ftLargeint:
    case FT::ftFloat:
    case FT::ftCurrency:
    case FT::ftDateTime:
        return 8;
    case FT::ftExtended:
        return 10;
    case FT::ftTimeStamp:
    case FT::ftOraTimeStamp:
        return 16;
    case FT::ftTimeStampOffset:
        return 20;
    case FT::ftBCD:
    case FT::ftFMTBcd:
        return 34;
    case FT::ftBytes:
        return size;
    case FT::ftVarBytes:
        // A two-byte length prefix precedes the data.
        return size + 2;
    default:
        return -1;
    }
}

// Probed with size 0, so blob types and ftBytes count as supported while types falling to -1 do
// not.
bool IsSupportedType(TFieldType t) {
    return FieldDataSize(t, 0) >= 0;
}

// Checks in order: code within the table, a type FieldDataSize can lay out, a declared size within
// 0..kMaxDeclaredSize.
TFieldType CheckFieldDef(const std::string& name, std::int32_t code, std::int32_t size) {
    if (code < 0 || code >= kFieldTypeCount)
        throw EXCloudDatabaseException("Il campo \"" + name +
                                       "\" ha un codice di tipo non valido (" +
                                       std::to_string(code) + ").");
    const auto type = static_cast<TFieldType>(code);
    if (!IsSupportedType(type))
        throw EXCloudDatabaseException(Format(Msg::kUnsupportedColumn, name));
    if (size < 0 || size > kMaxDeclaredSize)
        throw EXCloudDatabaseException("Il campo \"" + name + "\" ha una dimensione non valida (" +
                                       std::to_string(size) + ").");
    return type;
}

Bytes EncodeFieldValue(TFieldType t, std::int32_t size, const TXCloudVariant& v) {
    const std::int32_t dataSize = FieldDataSize(t, size);
    // Blob and unsupported types are refused; ftBytes with size 0 is the one zero-length layout
    // allowed, giving an empty buffer.
    if (dataSize <= 0 && !(dataSize == 0 && t == FT::ftBytes))
        throw EDatabaseError(std::string("Il tipo ") + FieldTypeName(t) +
                             " non ha una rappresentazione a lunghezza fissa.");
    Bytes out(static_cast<std::size_t>(dataSize), 0);
    // Null leaves every byte 0, which for strings reads back as empty text.
    if (std::holds_alternative<std::monostate>(v))
        return out;
    if (IsStringType(t)) {
        const std::string ansi = Utf8ToAnsi(ToText(v));
        // At most size bytes are copied, so the last byte stays 0 as terminator and longer text is
        // cut.
        std::memcpy(out.data(), ansi.data(),
                    std::min<std::size_t>(ansi.size(), static_cast<std::size_t>(size)));
        return out;
    }
    if (IsWideStringType(t)) {
        const std::u16string w = Utf8ToUtf16(ToText(v));
        // Cut to size UTF-16 units, written low byte first, leaving the final two-byte terminator
        // 0.
        const std::size_t n = std::min<std::size_t>(w.size(), static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * i] = static_cast<std::uint8_t>(w[i]);
            out[2 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
        }
        return out;
    }
    switch (t) {
    case FT::ftSmallint:
        PutLe(out, InRange<std::int16_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftInteger:
    case FT::ftAutoInc:
        PutLe(out, InRange<std::int32_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftWord:
        PutLe(out, InRange<std::uint16_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftLongWord:
        PutLe(out, InRange<std::uint32_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftShortint:
        PutLe(out, InRange<std::int8_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftByte:
        PutLe(out, InRange<std::uint8_t>(ToInteger(v, t), v, t));
        break;
    case FT::ftLargeint:
        PutLe(out, ToInteger(v, t));
        break;
    case FT::ftBoolean: {
        bool b = false;
        // Strings are matched as text: "true", "vero" (through SameTextAscii) or "1" give true and
        // any other string false, without error; other kinds go through ToInteger.
        if (auto* s = std::get_if<std::string>(&v))
            b = SameTextAscii(*s, "true") || SameTextAscii(*s, "vero") || *s == "1";
        else
            b = ToInteger(v, t) != 0;
        PutLe(out, static_cast<std::uint16_t>(b ? 1 : 0));
        break;
    }
    case FT::ftFloat:
    case FT::ftCurrency:
        PutLe(out, ToDouble(v, t));
        break;
    case FT::ftSingle:
        PutLe(out, static_cast<float>(ToDouble(v, t)));
        break;
    case FT::ftExtended:
        DoubleToExtended(ToDouble(v, t), out.data());
        break;
    case FT::ftDate:
    case FT::ftTime:
    case FT::ftDateTime: {
        std::int64_t day = 0, ms = 0;
        if (auto* s = std::get_if<std::string>(&v)) {
            if (!ParseDateTime(*s, day, ms, t == FT::ftTime))
                BadValue(v, t);
        } else {
            // A number is a day count from 1899-12-30 with the time as its fraction.
            const double d = ToDouble(v, t);
            const double whole = std::floor(d);
            // 693594 moves the count from 1899-12-30 onto the wire's day numbering: 1.5 gives day
            // 693595 and 43200000 ms. floor keeps the fraction positive, so -0.25 is day 693593 at
            // 18:00.
            day = static_cast<std::int64_t>(whole) + 693594;
            ms = std::llround((d - whole) * kMsPerDay);
        }
        // ftDate keeps only the day, ftTime only the milliseconds, ftDateTime both as day *
        // 86400000 + ms in a double.
        if (t == FT::ftDate)
            PutLe(out, static_cast<std::int32_t>(day));
        else if (t == FT::ftTime)
            PutLe(out, static_cast<std::int32_t>(ms));
        else
            PutLe(out, static_cast<double>(day * kMsPerDay + ms));
        break;
    }
    case FT::ftBytes:
    case FT::ftVarBytes: {
        // The variant's text is taken as raw bytes, cut to size: "abc" in an ftVarBytes of size 20
        // becomes prefix 3 and bytes 2..4, the rest 0.
        const std::string raw = ToText(v);
        const std::size_t n = std::min<std::size_t>(raw.size(), static_cast<std::size_t>(size));
        const std::size_t at = t == FT::ftVarBytes ? 2 : 0;
        if (t == FT::ftVarBytes)
            PutLe(out, static_cast<std::uint16_t>(n));
        std::memcpy(out.data() + at, raw.data(), n);
        break;
    }
    // Types without their own case take a string's bytes raw, up to the data size; any other value
    // leaves them 0.
    default:
        // Layouts of the server's own (BCD, time stamps) are carried as given.
        if (auto* s = std::get_if<std::string>(&v))
            std::memcpy(out.data(), s->data(), std::min(s->size(), out.size()));
        break;
    }
    return out;
}

// b must hold at least the type's data size; integers come back as int64, floating values as
// double, dates and times as text.
TXCloudVariant DecodeFieldValue(TFieldType t, std::int32_t size, std::span<const std::uint8_t> b) {
    const std::int32_t dataSize = FieldDataSize(t, size);
    if (dataSize < 0 || b.size() < static_cast<std::size_t>(dataSize))
        throw EDatabaseError(std::string("Valore incompleto per un campo ") + FieldTypeName(t) +
                             ".");
    if (IsStringType(t)) {
        const auto* p = reinterpret_cast<const char*>(b.data());
        // Text ends at the first zero byte or at the data size, whichever comes first.
        const std::size_t n = ::strnlen(p, static_cast<std::size_t>(dataSize));
        return AnsiToUtf8(std::string_view(p, n));
    }
    if (IsWideStringType(t)) {
        std::u16string w;
        // Stops at the first zero unit or after dataSize / 2 units.
        for (std::size_t i = 0; i + 1 < static_cast<std::size_t>(dataSize); i += 2) {
            const auto u = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
            if (u == 0)
                break;
            w.push_back(u);
        }
        return Utf16ToUtf8(w);
    }
    switch (t) {
    case FT::ftSmallint:
        return std::int64_t{GetLe<std::int16_t>(b)};
    case FT::ftInteger:
    case FT::ftAutoInc:
        return std::int64_t{GetLe<std::int32_t>(b)};
    case FT::ftWord:
        return std::int64_t{GetLe<std::uint16_t>(b)};
    case FT::ftLongWord:
        return std::int64_t{GetLe<std::uint32_t>(b)};
    case FT::ftShortint:
        return std::int64_t{GetLe<std::int8_t>(b)};
    case FT::ftByte:
        return std::int64_t{b[0]};
    case FT::ftLargeint:
        return GetLe<std::int64_t>(b);
    case FT::ftBoolean:
        return GetLe<std::uint16_t>(b) != 0;
    case FT::ftFloat:
    case FT::ftCurrency:
        return GetLe<double>(b);
    case FT::ftSingle:
        return static_cast<double>(GetLe<float>(b));
    case FT::ftExtended:
        return ExtendedToDouble(b);
    case FT::ftDate:
        return DateText(GetLe<std::int32_t>(b));
    case FT::ftTime:
        return TimeText(GetLe<std::int32_t>(b));
    case FT::ftDateTime: {
        const double msTotal = GetLe<double>(b);
        // A non-finite value, or one under one day or above 4.0e14 ms, decodes as an empty string.
        if (!std::isfinite(msTotal) || msTotal < kMsPerDay || msTotal > 4.0e14)
            return std::string();
        const auto total = static_cast<std::int64_t>(msTotal);
        // Splits into day number and time of day: 2 * 86400000 + 3600000 gives 02/01/0001
        // 01:00:00.
        return DateText(total / kMsPerDay) + " " + TimeText(total % kMsPerDay);
    }
    case FT::ftBytes:
        // All dataSize bytes are returned, zeros included.
        return std::string(reinterpret_cast<const char*>(b.data()),
                           static_cast<std::size_t>(dataSize));
    case FT::ftVarBytes: {
        // The stored length is capped at the declared size, so a larger prefix cannot read past
        // the field.
        const std::size_t n =
            std::min<std::size_t>(GetLe<std::uint16_t>(b), static_cast<std::size_t>(size));
        return std::string(reinterpret_cast<const char*>(b.data()) + 2, n);
    }
    default:
        // Other layouts, such as BCD and time stamps, come back as hex text of their bytes;
        // ftBCD's 34 bytes give 68 characters.
        return HexText(b.first(static_cast<std::size_t>(dataSize)));
    }
}

// Null gives an empty string, booleans "True" or "False", integers decimal text.
std::string VariantToText(const TXCloudVariant& v) {
    if (std::holds_alternative<std::monostate>(v))
        return {};
    if (auto* b = std::get_if<bool>(&v))
        return *b ? "True" : "False";
    if (auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) {
        char buf[64];
        // %.15g keeps 15 significant digits, so 0.1 prints as 0.1 and 1e20 as 1e+20.
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    return std::get<std::string>(v);
}

} // namespace Kestova::CloudDb
