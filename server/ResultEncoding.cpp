/*
 * Turns a statement's ResultSet into wire bytes, and turns parameter records into bound values.
 * describeColumns chooses a field type and size for each column from the statistics gathered with
 * the rows, switching to memo types past kLongestWideString or for unbounded declared types.
 * encodeMetaData serializes those fields. encodeData then writes every cell in the byte form its
 * field requires, writing fixed-size cells in place in one buffer and converting UTF-8 to
 * Windows-1252 or UTF-16 LE as it goes. boundParameters goes the other way: it checks each
 * parameter's byte count against its type before decoding it into an integer, real, text or blob.
 */
#include "ResultEncoding.h"

#include "CloudDbClasses.h"
#include "ServerError.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Kestova::CloudDb::Server {

namespace {

using FT = TFieldType;
using CellType = ResultSet::CellType;

// ASCII-only upper-casing for type-name matching; each byte goes through unsigned char, so bytes
// above 0x7F never reach std::toupper as negative values.
std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// UTF-16 code units of a UTF-8 text: one per sequence, two for the four-byte ones.
std::int64_t utf16Length(std::string_view utf8) {
    std::int64_t units = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        // Continuation bytes (10xxxxxx) are skipped, so each sequence is counted once, at its lead
        // byte. For example, "é" (C3 A9) counts 1, and a four-byte emoji (F0 ...) counts 2 because
        // UTF-16 needs a surrogate pair for it.
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

// Compares case-insensitively, so "varchar(max)" and "nvarchar(max)" both match through "(MAX)",
// and a bare "text" or "clob" matches exactly.
bool unboundedText(const std::string& declared) {
    const std::string d = upper(declared);
    return d == "TEXT" || d == "NTEXT" || d == "CLOB" || d == "MEMO" ||
           d.find("(MAX)") != std::string::npos;
}

// Used only for columns that hold no values, so the declared type alone decides. The default, also
// used for an empty declaration, is a one-character wide string.
TXCloudFieldMetaData fromDeclaredType(const std::string& name, const std::string& declared) {
    // SQLite's own affinity rules, in their order.
    const std::string d = upper(declared);
    TXCloudFieldMetaData f{name, FT::ftWideString, 1, false};
    // Checked first, so "BIGINT" lands here rather than in a later branch; any other name
    // containing INT becomes a 32-bit ftInteger.
    if (d.find("INT") != std::string::npos) {
        f.DataType = d.find("BIGINT") != std::string::npos ? FT::ftLargeint : FT::ftInteger;
        f.Size = 0;
    } else if (unboundedText(declared)) {
        f.DataType = FT::ftWideMemo;
        f.Size = 0;
    } else if (d.find("CHAR") != std::string::npos || d.find("CLOB") != std::string::npos ||
               d.find("TEXT") != std::string::npos) {
        // stays a one-character wide string
    } else if (d.find("BLOB") != std::string::npos) {
        f.DataType = FT::ftBlob;
        f.Size = 0;
    } else if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
               d.find("DOUB") != std::string::npos || d.find("DEC") != std::string::npos ||
               d.find("NUMERIC") != std::string::npos) {
        f.DataType = FT::ftFloat;
        f.Size = 0;
    }
    return f;
}

// Integers go through std::to_string. Reals use %.15g, so 0.1 prints as "0.1" and 1e20 as "1e+20";
// 32 bytes is enough for any %.15g output.
std::string numberText(const ResultSet& rows, std::size_t r, std::size_t c) {
    if (rows.type(r, c) == CellType::Integer) {
        return std::to_string(rows.integer(r, c));
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", rows.real(r, c));
    return buffer;
}

// A cell's value as text (numbers written out), for text and blob fields.
std::string cellText(const ResultSet& rows, std::size_t r, std::size_t c) {
    const CellType type = rows.type(r, c);
    if (type == CellType::Integer || type == CellType::Real) {
        return numberText(rows, r, c);
    }
    // Text and blob cells both come back as their raw bytes.
    return std::string(rows.bytes(r, c));
}

// A cell's text without a copy; numbers are written out into scratch.
std::string_view textOf(const ResultSet& rows, std::size_t r, std::size_t c, std::string& scratch) {
    const CellType type = rows.type(r, c);
    if (type == CellType::Integer || type == CellType::Real) {
        // The returned view points into scratch, so it stays valid only until the next call that
        // reuses the same scratch string.
        scratch = numberText(rows, r, c);
        return scratch;
    }
    return rows.bytes(r, c);
}

// Writes the low byte first: 0x20AC becomes AC 20.
void putUnit(Bytes& out, std::uint32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xFF));
}

// One code point of UTF-8 at i and the bytes it takes; a malformed sequence is U+FFFD taking one
// byte, as the client's own conversion does.
std::uint32_t decodeOne(std::string_view utf8, std::size_t i, std::size_t& length) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    length = 1;
    if (c < 0x80) {
        return c;
    }
    const std::size_t n = utf8.size();
    // Lead bytes 0xC0 and 0xC1, which could only start over-long forms, and stray continuation
    // bytes get need 0. Bytes from 0xF5 up are refused by the test below. A sequence cut short by
    // the end of the text also falls through to U+FFFD.
    const std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (need > 0 && c < 0xF5 && i + need <= n) {
        // Keeps only the payload bits of the lead byte: 0x1F for two-byte, 0x0F for three-byte,
        // 0x07 for four-byte sequences. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t value = c & (0x7F >> need);
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + k]);
            ok = ok && (cc & 0xC0) == 0x80;
            value = (value << 6) | (cc & 0x3F);
        }
        // Two-byte forms are already shortest because leads below 0xC2 were excluded. The other
        // lengths are checked against their minimum value, and four-byte forms also against the
        // U+10FFFF ceiling. Encoded surrogates are refused as well.
        const bool shortest = (need == 2) || (need == 3 && value >= 0x800) ||
                              (need == 4 && value >= 0x10000 && value <= 0x10FFFF);
        if (ok && shortest && !(value >= 0xD800 && value <= 0xDFFF)) {
            length = need;
            return value;
        }
    }
    return 0xFFFD;
}

// UTF-8 straight into UTF-16 LE bytes, at most maxUnits units and never half a surrogate pair.
void appendUtf16(Bytes& out, std::string_view utf8, std::size_t maxUnits) {
    std::size_t units = 0;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n && units < maxUnits) {
        std::size_t length = 1;
        const std::uint32_t cp = decodeOne(utf8, i, length);
        if (cp >= 0x10000) {
            if (units + 2 > maxUnits) {
                break;
            }
            // Splits the code point into a surrogate pair. U+1F600 minus 0x10000 is 0xF600, which
            // gives high unit D83D (0xF600 >> 10 = 0x3D) and low unit DE00 (0xF600 & 0x3FF =
            // 0x200).
            putUnit(out, 0xD800 + ((cp - 0x10000) >> 10));
            putUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
            units += 2;
        } else {
            putUnit(out, cp);
            ++units;
        }
        i += length;
    }
}

// UTF-8 straight into Windows-1252 bytes, at most maxChars characters. Fields are chosen so that
// every character fits; one that does not (rows read for fields of an earlier answer) becomes '?'.
void appendAnsi(Bytes& out, std::string_view utf8, std::size_t maxChars) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::size_t chars = 0;
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n && chars < maxChars) {
        // Runs of ASCII are the same bytes in both encodings: copied at once, as far as the
        // field's size allows, checked eight bytes at a time.
        const std::size_t limit = maxChars - chars >= n - i ? n : i + (maxChars - chars);
        std::size_t run = i;
        while (run + 8 <= limit) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + run, sizeof word);
            // A nonzero result means at least one of the eight bytes has its high bit set, i.e. is
            // not ASCII, so the byte-by-byte loop takes over from there.
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
            run += 8;
        }
        while (run < limit && p[run] < 0x80) {
            ++run;
        }
        if (run > i) {
            out.insert(out.end(), p + i, p + run);
            chars += run - i;
            i = run;
            continue;
        }
        std::size_t length = 1;
        const std::uint32_t cp = decodeOne(utf8, i, length);
        // A code point above the Basic Multilingual Plane has no single UTF-16 unit to map, so it
        // is written as '?' directly.
        out.push_back(cp < 0x10000 ? Utf16UnitToAnsi(static_cast<char16_t>(cp))
                                   : static_cast<std::uint8_t>('?'));
        i += length;
        ++chars;
    }
}

template <typename T> void putLittleEndian(Bytes& out, T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the wire is little-endian, as this host
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// dd/mm/yyyy[ hh:mm:ss] as the field reader writes dates, turned into SQLite's date text.
std::string isoDate(const std::string& text) {
    // Text that is not in the dd/mm/yyyy shape, or is shorter than ten characters, is passed
    // through unchanged. A time part after the date is kept after the reordered date.
    if (text.size() < 10 || text[2] != '/' || text[5] != '/') {
        return text;
    }
    std::string out = text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
    if (text.size() > 10) {
        out += text.substr(10);
    }
    return out;
}

// Any other pairing of value and field goes through the client library's checked conversion.
Bytes encodeChecked(const ResultSet& rows, std::size_t r, std::size_t c,
                    const TXCloudFieldMetaData& field) {
    // Integer and real cells are passed as numbers and everything else as text, so the library's
    // conversion sees the cell's own type.
    TXCloudVariant value;
    if (rows.type(r, c) == CellType::Integer) {
        value = rows.integer(r, c);
    } else if (rows.type(r, c) == CellType::Real) {
        value = rows.real(r, c);
    } else {
        value = cellText(rows, r, c);
    }
    try {
        return EncodeFieldValue(field.DataType, field.Size, value);
    } catch (const Exception& e) {
        // Adds the column name to the library's message so the client can tell which field failed.
        throw ServerError("Colonna \"" + field.Name + "\": " + e.what());
    }
}

} // namespace

TXCloudFieldMetaDataCollection describeColumns(const ResultSet& rows) {
    TXCloudFieldMetaDataCollection fields;
    const std::size_t rowCount = rows.rowCount();
    for (std::size_t c = 0; c < rows.columns().size(); ++c) {
        const auto& column = rows.columns()[c];
        const ResultSet::ColumnStats& stats = rows.stats(c);
        // Starts from the longest text length (in UTF-16 units, as utf16Length counts) recorded
        // with the rows; it may grow below when numbers share the column.
        std::int64_t longest = stats.longestText;
        TXCloudFieldMetaData f{column.name, FT::ftWideString, 0, false};
        // Any blob in a column makes the whole column ftBlob, whatever else it holds.
        if (stats.anyBlob) {
            f.DataType = FT::ftBlob;
        } else if (stats.anyText) {
            if (stats.anyInteger || stats.anyReal) {
                // Numbers among texts are sent as their text; count them too (a rare column).
                for (std::size_t r = 0; r < rowCount; ++r) {
                    const CellType t = rows.type(r, c);
                    if (t == CellType::Integer || t == CellType::Real) {
                        // For example, a column holding "abc" and the integer 12345 ends with
                        // longest = max(3, 5) = 5, so an all-ANSI column becomes ftString of size
                        // 5.
                        longest = std::max(longest, utf16Length(numberText(rows, r, c)));
                    }
                }
            }
            // Texts that all fit the 8-bit code page travel in it: half the bytes of UTF-16.
            if (unboundedText(column.declaredType) || longest > kLongestWideString) {
                f.DataType = stats.allAnsi ? FT::ftMemo : FT::ftWideMemo;
            } else {
                f.DataType = stats.allAnsi ? FT::ftString : FT::ftWideString;
                // An empty-only text column has longest 0 and still gets Size 1, since a zero-size
                // string field is never announced.
                f.Size = static_cast<std::int32_t>(std::max<std::int64_t>(longest, 1));
            }
        } else if (stats.anyReal) {
            f.DataType = FT::ftFloat;
        } else if (stats.anyInteger) {
            // A declared BIGINT keeps ftLargeint even when every present value fits in 32 bits.
            const bool declaredBig = upper(column.declaredType).find("BIGINT") != std::string::npos;
            f.DataType = stats.beyond32Bits || declaredBig ? FT::ftLargeint : FT::ftInteger;
        } else {
            f = fromDeclaredType(column.name, column.declaredType);
        }
        fields.push_back(std::move(f));
    }
    return fields;
}

// Wraps the fields in a TXCloudMetaData record and serializes it with the client library's own
// writer.
Bytes encodeMetaData(const TXCloudFieldMetaDataCollection& fields) {
    TXCloudMetaData metaData;
    metaData.Fields = fields;
    Bytes out;
    TXCloudValueWriter writer(out);
    metaData.WriteTo(writer);
    return out;
}

// Convenience form that allocates a fresh buffer each call; the overload below reuses the
// caller's.
Bytes encodeData(const ResultSet& rows, const TXCloudFieldMetaDataCollection& fields) {
    Bytes out;
    encodeData(rows, fields, out);
    return out;
}

void encodeData(const ResultSet& rows, const TXCloudFieldMetaDataCollection& fields, Bytes& out) {
    const std::size_t columns = rows.columns().size();
    // The fields may come from an earlier METADATA answer, so their count is checked against this
    // statement's columns before any bytes are written.
    if (fields.size() != columns) {
        throw ServerError("Le colonne dell'istruzione non corrispondono a quelle annunciate.");
    }
    // clear() keeps the capacity, so a buffer reused across answers only regrows when a payload is
    // larger than any before it.
    out.clear();
    // Fixed-size cells make most of a large payload; reserving them saves the regrowth copies.
    std::size_t perRow = 1;
    for (const auto& f : fields) {
        // Blob cells are counted only for their fixed overhead because their length varies. The
        // reservation is an estimate; the buffer still grows if it is exceeded.
        perRow += IsBlobType(f.DataType)
                      ? 6
                      : static_cast<std::size_t>(FieldDataSize(f.DataType, f.Size)) + 6;
    }
    out.reserve(perRow * rows.rowCount() + 1024);
    TXCloudValueWriter writer(out);
    TXCloudDataPayloadWriter payload(writer);
    // Column names come from the result rows, not from the fields, which may carry names from an
    // earlier answer.
    std::vector<std::string> names;
    for (const auto& column : rows.columns()) {
        names.push_back(column.name);
    }
    payload.WriteColumns(names);

    // Fixed-size cells are written in place: the header, the value, then the zero fill.
    auto fixedCell = [&](std::int32_t dataSize) {
        writer.WriteBoolean(false);
        writer.WriteInteger(dataSize);
        // The returned offset is where the value begins, which padTo then uses to fill the
        // remainder of dataSize with zeros.
        return out.size();
    };
    auto padTo = [&](std::size_t start, std::int32_t dataSize) {
        out.resize(start + static_cast<std::size_t>(dataSize), 0);
    };

    Bytes cell;
    std::string scratch;
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        payload.BeginRow();
        for (std::size_t c = 0; c < columns; ++c) {
            const TXCloudFieldMetaData& field = fields[c];
            const bool blob = IsBlobType(field.DataType);
            // Nulls are handled before the switch, so no case below ever reads a null cell.
            if (rows.type(r, c) == CellType::Null) {
                payload.WriteNull(blob);
                continue;
            }
            switch (field.DataType) {
            case FT::ftString: {
                const std::int32_t dataSize = FieldDataSize(field.DataType, field.Size);
                const std::size_t start = fixedCell(dataSize);
                // Truncates to Size characters, which keeps the written bytes within dataSize. The
                // zero fill then covers any shorter text.
                appendAnsi(out, textOf(rows, r, c, scratch), static_cast<std::size_t>(field.Size));
                padTo(start, dataSize);
                break;
            }
            case FT::ftWideString: {
                const std::int32_t dataSize = FieldDataSize(field.DataType, field.Size);
                const std::size_t start = fixedCell(dataSize);
                appendUtf16(out, textOf(rows, r, c, scratch), static_cast<std::size_t>(field.Size));
                padTo(start, dataSize);
                break;
            }
            case FT::ftMemo:
                cell.clear();
                appendAnsi(cell, textOf(rows, r, c, scratch),
                           std::numeric_limits<std::size_t>::max());
                payload.WriteCell(true, cell);
                break;
            case FT::ftWideMemo:
                cell.clear();
                appendUtf16(cell, textOf(rows, r, c, scratch),
                            std::numeric_limits<std::size_t>::max());
                payload.WriteCell(true, cell);
                break;
            case FT::ftBlob: {
                // Blob bytes are sent as stored; a number in a blob column is sent as its text.
                const std::string_view bytes = textOf(rows, r, c, scratch);
                payload.WriteCell(
                    true,
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                break;
            }
            case FT::ftInteger:
            case FT::ftLargeint:
                if (rows.type(r, c) == CellType::Integer) {
                    const std::int64_t v = rows.integer(r, c);
                    if (field.DataType == FT::ftLargeint) {
                        // Eight bytes fill the cell exactly, so no padding step is needed.
                        fixedCell(8);
                        putLittleEndian(out, v);
                    } else if (v >= std::numeric_limits<std::int32_t>::min() &&
                               v <= std::numeric_limits<std::int32_t>::max()) {
                        fixedCell(4);
                        putLittleEndian(out, static_cast<std::int32_t>(v));
                    } else {
                        throw ServerError("Colonna \"" + field.Name + "\": il valore " +
                                          std::to_string(v) +
                                          " non rientra in un campo ftInteger.");
                    }
                } else {
                    // A text cell in an integer field goes through the library's checked
                    // conversion, which reports text that is not a valid number.
                    payload.WriteCell(false, encodeChecked(rows, r, c, field));
                }
                break;
            case FT::ftFloat:
                fixedCell(8);
                putLittleEndian(out, rows.real(r, c));
                break;
            default:
                payload.WriteCell(blob, encodeChecked(rows, r, c, field));
                break;
            }
        }
    }
    // Closes the payload after the last row; an empty result still gets the column list and the
    // end marker.
    payload.End();
}

std::vector<NamedValue> boundParameters(const std::vector<TXCloudParameter>& parameters) {
    std::vector<NamedValue> bound;
    for (const TXCloudParameter& p : parameters) {
        // The value starts default-initialized, and that is what a null binds as; a null parameter
        // is pushed with it unchanged.
        NamedValue nv{p.Name, {}};
        BoundValue& v = nv.value;
        const std::string_view data(reinterpret_cast<const char*>(p.Data.data()), p.Data.size());
        const std::string where = "Parametro \"" + p.Name + "\": ";
        if (p.DataType == FT::ftUnknown) {
            bound.push_back(std::move(nv)); // no type, no value: bound as null
            continue;
        }
        // The blob flag and the type must agree, because they decide which of the two decoding
        // paths below is taken.
        if (p.IsBlob != IsBlobType(p.DataType)) {
            throw ServerError(where + "il contrassegno di blob non corrisponde al tipo " +
                              FieldTypeName(p.DataType) + ".");
        }
        if (p.IsBlob) {
            if (data.empty()) {
                // An empty blob is how a null blob travels.
            } else if (p.DataType == FT::ftWideMemo) {
                if (data.size() % 2 != 0) {
                    throw ServerError(where + "testo UTF-16 di lunghezza dispari.");
                }
                std::u16string units(data.size() / 2, u'\0');
                for (std::size_t k = 0; k < units.size(); ++k) {
                    // Pairs of bytes are read little-endian: 41 00 becomes u'A'.
                    units[k] = static_cast<char16_t>(p.Data[2 * k] | (p.Data[2 * k + 1] << 8));
                }
                v = {BoundValue::Kind::Text, 0, 0, Utf16ToUtf8(units)};
            } else if (p.DataType == FT::ftMemo || p.DataType == FT::ftFmtMemo ||
                       p.DataType == FT::ftOraClob) {
                v = {BoundValue::Kind::Text, 0, 0, AnsiToUtf8(data)};
            } else {
                v = {BoundValue::Kind::Blob, 0, 0, std::string(data)};
            }
            bound.push_back(std::move(nv));
            continue;
        }

        // The record carries no declared size: strings take it from their byte count.
        std::int32_t size = 0;
        if (IsStringType(p.DataType)) {
            // The declared size is one less than the byte count: 6 bytes give size 5, and an empty
            // value gives 0 instead of wrapping below zero. Wide strings do the same in two-byte
            // units, so 12 bytes also give size 5.
            size = static_cast<std::int32_t>(std::max<std::size_t>(data.size(), 1) - 1);
        } else if (IsWideStringType(p.DataType)) {
            size = static_cast<std::int32_t>(std::max<std::size_t>(data.size() / 2, 1) - 1);
        }
        const std::int32_t expected = FieldDataSize(p.DataType, size);
        // A negative size from FieldDataSize marks a type with no fixed form that can be bound.
        if (expected < 0) {
            throw ServerError(where + "tipo " + FieldTypeName(p.DataType) + " non supportato.");
        }
        // The bytes must match exactly the size the type implies; the declared-size ceiling
        // applies only to sized strings.
        if (static_cast<std::size_t>(expected) != data.size() ||
            (size > 0 && size > kMaxDeclaredSize)) {
            throw ServerError(where + std::to_string(data.size()) +
                              " byte non sono un valore valido di tipo " +
                              FieldTypeName(p.DataType) + ".");
        }
        const TXCloudVariant value = DecodeFieldValue(p.DataType, size, p.Data);
        if (const auto* b = std::get_if<bool>(&value)) {
            v = {BoundValue::Kind::Integer, *b ? 1 : 0, 0, {}};
        } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
            v = {BoundValue::Kind::Integer, *i, 0, {}};
        } else if (const auto* d = std::get_if<double>(&value)) {
            v = {BoundValue::Kind::Real, 0, *d, {}};
        } else if (const auto* s = std::get_if<std::string>(&value)) {
            const bool date = p.DataType == FT::ftDate || p.DataType == FT::ftDateTime;
            const bool bytes = p.DataType == FT::ftBytes || p.DataType == FT::ftVarBytes;
            // Dates and date-times are rewritten into SQLite's date text; byte types bind as
            // blobs, and every other decoded string binds as text.
            v = {bytes ? BoundValue::Kind::Blob : BoundValue::Kind::Text, 0, 0,
                 date ? isoDate(*s) : *s};
        }
        bound.push_back(std::move(nv));
    }
    return bound;
}

} // namespace Kestova::CloudDb::Server
