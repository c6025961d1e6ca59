/*
 * Implements the ResultSet's arena storage, the ResultSetBuilder that fills and orders it, and
 * Database's forwarding to the engine backends. A backend drives the builder: addColumn for every
 * column first, then one add call per cell in row-major order, with endRow after each row. Each
 * add call updates the figures of the column that the next cell falls in. orderTies and orderRows
 * sort row indexes, then rebuild the cell vector and drop the hidden key columns. Database picks a
 * backend from the account and passes each statement the limits it copied when it was constructed.
 */
#include "Database.h"

#include "Accounts.h"
#include "Backends.h"
#include "CloudDbText.h"
#include "ServerError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace Kestova::CloudDb::Server {

namespace {

// Counts a text into its column's figures: UTF-16 units as the encoder will write them (one per
// sequence, two for four-byte ones) and whether every character has a Windows-1252 byte.
void measureText(std::string_view text, ResultSet::ColumnStats& stats) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::int64_t units = 0;
    // Starting from the column's flag means that once any text fails, later texts only count units
    // and skip the Windows-1252 checks.
    bool ansi = stats.allAnsi;
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time: the common case for the help desk's texts.
        if (i + 8 <= n) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, sizeof word);
            // The mask tests the high bit of all eight bytes at once; zero means eight ASCII bytes
            // of one UTF-16 unit each. memcpy avoids an unaligned read.
            if ((word & 0x8080808080808080ULL) == 0) {
                units += 8;
                i += 8;
                continue;
            }
        }
        const unsigned c = p[i];
        if (c < 0x80) {
            ++units;
            ++i;
            continue;
        }
        // Units are counted on lead bytes only: 0xF0 and above gives a surrogate pair, any other
        // lead gives one unit, and continuation bytes add nothing. For example, C3 A9 counts 1
        // unit, while a sequence starting F0 counts 2.
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
        // Once the flag is false, bytes are taken one at a time; unit counting still works because
        // it depends only on lead bytes.
        if (!ansi || (c & 0xC0) == 0x80) {
            ++i; // a continuation byte where a character should start is malformed
            ansi = ansi && (c & 0xC0) != 0x80;
            continue;
        }
        // Only two- and three-byte sequences can be Windows-1252 characters.
        const std::size_t need = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : 0;
        if (need == 0 || i + need > n) {
            ansi = false;
            ++i;
            continue;
        }
        // The code point is assembled from the payload bits; for C3 A9 it is (0x03 << 6) | 0x29 =
        // 0xE9.
        char32_t cp = c & (need == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t k = 1; k < need; ++k) {
            const unsigned cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                ansi = false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong three-byte forms (below U+0800) and surrogate code points are not well-formed.
        if (ansi && need == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ansi = false;
        }
        // U+00A0 to U+00FF keep the flag directly; any other code point below 0x100 fails, and one
        // above passes only if Utf16UnitToAnsi gives a byte other than '?'.
        if (ansi && !(cp >= 0xA0 && cp <= 0xFF) &&
            (cp < 0x100 || Kestova::CloudDb::Utf16UnitToAnsi(static_cast<char16_t>(cp)) == '?')) {
            ansi = false;
        }
        // After a failure the scan steps one byte, so the rest of the sequence is met as
        // continuation bytes and still counted correctly.
        i += ansi ? need : 1;
    }
    // longestText keeps the maximum over every text of the column.
    stats.longestText = std::max(stats.longestText, units);
    stats.allAnsi = ansi;
}

std::string readFile(const std::filesystem::path& file) {
    // Binary mode hands the script's bytes over without newline translation.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw ServerError("Impossibile leggere il file " + file.string() + ".");
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::int64_t ResultSet::integer(std::size_t row, std::size_t column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
    case CellType::Integer:
        // The payload holds the two's-complement bits written by addInteger.
        return static_cast<std::int64_t>(c.payload);
    case CellType::Real:
        // The conversion truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(real(row, column));
    case CellType::Text:
        // The copy supplies the terminator that strtoll needs; it parses leading digits only, so
        // "42abc" gives 42 and "abc" gives 0.
        return std::strtoll(std::string(bytes(row, column)).c_str(), nullptr, 10);
    default:
        return 0;
    }
}

double ResultSet::real(std::size_t row, std::size_t column) const {
    const Cell& c = cell(row, column);
    switch (c.type) {
    case CellType::Integer:
        return static_cast<double>(static_cast<std::int64_t>(c.payload));
    case CellType::Real: {
        double value = 0;
        std::memcpy(&value, &c.payload, sizeof value);
        return value;
    }
    case CellType::Text:
        return std::strtod(std::string(bytes(row, column)).c_str(), nullptr);
    default:
        return 0;
    }
}

std::string_view ResultSet::bytes(std::size_t row, std::size_t column) const {
    const Cell& c = cell(row, column);
    if (c.type != CellType::Text && c.type != CellType::Blob) {
        return {};
    }
    // The payload is an address from store; an empty value keeps payload 0 and length 0, giving an
    // empty view.
    return std::string_view(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(c.payload)),
                            c.length);
}

const char* ResultSet::store(const char* data, std::size_t size) {
    // Chunks grow from small to a few megabytes, so a one-row answer stays small and a large one
    // needs few allocations; a value larger than a chunk gets one of its own.
    static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
    static constexpr std::size_t kLargestChunk = std::size_t{4} << 20;
    // A new chunk is needed when none exist yet or the current one cannot hold the value; the
    // unused tail of the current chunk is left behind.
    if (m_chunks.empty() || m_chunks[m_chunk].capacity - m_chunkUsed < size) {
        const std::size_t next = m_chunks.empty() ? 0 : m_chunk + 1;
        // A chunk kept by clear is reused if it is large enough; otherwise a new one is inserted
        // before it. Sizes run 64 KiB, 128 KiB and so on up to 4 MiB, so after a 10 MiB chunk the
        // next is 4 MiB, while a 10 MiB value gets a chunk of exactly 10 MiB.
        if (next >= m_chunks.size() || m_chunks[next].capacity < size) {
            const std::size_t grown =
                m_chunks.empty() ? kFirstChunk
                                 : std::min(kLargestChunk, m_chunks[next - 1].capacity * 2);
            const std::size_t capacity = std::max(grown, size);
            m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(next),
                            Chunk{std::make_unique_for_overwrite<char[]>(capacity), capacity});
        }
        m_chunk = next;
        m_chunkUsed = 0;
    }
    // Chunks own heap blocks, so growing m_chunks moves only the pointers, and earlier addresses
    // stay valid.
    char* at = m_chunks[m_chunk].data.get() + m_chunkUsed;
    std::memcpy(at, data, size);
    m_chunkUsed += size;
    // Only the bytes copied are counted, not chunk capacity; endRow compares this count with the
    // limit.
    m_storedBytes += size;
    return at;
}

void ResultSet::clear() {
    m_columns.clear();
    m_stats.clear();
    m_cells.clear();
    // Resetting m_chunk sends the next store back to the first kept chunk, so addresses handed out
    // earlier will be overwritten.
    m_chunk = 0;
    m_chunkUsed = 0;
    m_storedBytes = 0;
}

ResultSetBuilder::ResultSetBuilder(ResultSet& into, std::size_t maxResultBytes)
    : m_rows(into), m_maxBytes(maxResultBytes) {
    // Clearing lets a reused ResultSet start empty while keeping its chunks.
    m_rows.clear();
}

void ResultSetBuilder::addColumn(std::string name, std::string declaredType) {
    m_rows.m_columns.push_back({std::move(name), std::move(declaredType)});
    m_rows.m_stats.emplace_back();
}

ResultSet::ColumnStats& ResultSetBuilder::stats() {
    // The next cell's column is the cell count modulo the column count: with 3 columns and 7 cells
    // stored, the next cell is column 1. Columns must therefore all be added before any value.
    return m_rows.m_stats[m_rows.m_cells.size() % m_rows.m_columns.size()];
}

ResultSet::Cell& ResultSetBuilder::push(ResultSet::CellType type) {
    ResultSet::Cell& cell = m_rows.m_cells.emplace_back();
    cell.type = type;
    return cell;
}

void ResultSetBuilder::addNull() {
    push(ResultSet::CellType::Null);
}

void ResultSetBuilder::addInteger(std::int64_t value) {
    ResultSet::ColumnStats& s = stats();
    s.anyInteger = true;
    // The flag is sticky: one value outside the int32 range marks the column for good.
    s.beyond32Bits = s.beyond32Bits || value < std::numeric_limits<std::int32_t>::min() ||
                     value > std::numeric_limits<std::int32_t>::max();
    push(ResultSet::CellType::Integer).payload = static_cast<std::uint64_t>(value);
}

void ResultSetBuilder::addReal(double value) {
    stats().anyReal = true;
    std::memcpy(&push(ResultSet::CellType::Real).payload, &value, sizeof value);
}

void ResultSetBuilder::addText(const char* data, std::size_t size) {
    ResultSet::ColumnStats& s = stats();
    s.anyText = true;
    // The figures are updated before addBytes pushes the cell, because stats() locates the column
    // from the number of cells already pushed.
    measureText(std::string_view(data, size), s);
    addBytes(ResultSet::CellType::Text, data, size);
}

void ResultSetBuilder::addBlob(const char* data, std::size_t size) {
    stats().anyBlob = true;
    addBytes(ResultSet::CellType::Blob, data, size);
}

void ResultSetBuilder::addBytes(ResultSet::CellType type, const char* data, std::size_t size) {
    // The cell's length field is 32 bits wide.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw ServerError("Valore troppo grande nella colonna " +
                          m_rows.m_columns[m_rows.m_cells.size() % m_rows.m_columns.size()].name +
                          ".");
    }
    ResultSet::Cell& cell = push(type);
    cell.length = static_cast<std::uint32_t>(size);
    // Empty values store nothing and keep payload 0.
    if (size > 0) {
        cell.payload = reinterpret_cast<std::uintptr_t>(m_rows.store(data, size));
    }
}

void ResultSetBuilder::endRow() {
    // Cells are counted at their full size besides the stored bytes, and the check runs only at
    // row ends, so one row may pass the limit before the error is thrown.
    if (m_rows.storedBytes() + m_rows.m_cells.size() * sizeof(ResultSet::Cell) > m_maxBytes) {
        throw ServerError("Il risultato dell'istruzione supera il limite di " +
                          std::to_string(m_maxBytes) + " byte del server.");
    }
}

namespace {

// A total order of cells that both engines' values agree on: nulls, numbers, texts, blobs.
int compareCells(const ResultSet& rows, std::size_t a, std::size_t b, std::size_t column) {
    using T = ResultSet::CellType;
    // Null ranks 0, Integer and Real share rank 1, Text ranks 2 and Blob ranks 3.
    auto rank = [](T t) { return t == T::Null ? 0 : t == T::Text ? 2 : t == T::Blob ? 3 : 1; };
    const T ta = rows.type(a, column);
    const T tb = rows.type(b, column);
    if (rank(ta) != rank(tb)) {
        return rank(ta) < rank(tb) ? -1 : 1;
    }
    switch (rank(ta)) {
    case 0:
        return 0;
    case 1: {
        // Two integers are compared exactly, keeping values beyond 2^53 apart where doubles could
        // not.
        if (ta == T::Integer && tb == T::Integer) {
            const auto x = rows.integer(a, column);
            const auto y = rows.integer(b, column);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const double x = rows.real(a, column);
        const double y = rows.real(b, column);
        if (std::isnan(x) || std::isnan(y)) {
            // NaN equals NaN and sorts above every other number.
            return (std::isnan(x) ? 1 : 0) - (std::isnan(y) ? 1 : 0); // as PostgreSQL orders NaN
        }
        return x < y ? -1 : x > y ? 1 : 0;
    }
    default: {
        // Bytes are compared one at a time as unsigned values, and a shorter prefix comes first.
        const int c = rows.bytes(a, column).compare(rows.bytes(b, column));
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    }
}

// Numbers in PostgreSQL's order: nulls after every value.
int compareNumbers(const ResultSet& rows, std::size_t a, std::size_t b, std::size_t column) {
    const bool nullA = rows.type(a, column) == ResultSet::CellType::Null;
    const bool nullB = rows.type(b, column) == ResultSet::CellType::Null;
    if (nullA || nullB) {
        // A null sorts after any value; two nulls are equal.
        return (nullA ? 1 : 0) - (nullB ? 1 : 0);
    }
    return compareCells(rows, a, b, column);
}

} // namespace

void ResultSetBuilder::orderTies(const std::vector<std::size_t>& keys, std::size_t hiddenColumns) {
    const std::size_t width = m_rows.m_columns.size();
    // With no keys or columns, or more hidden columns than there are, the rows stay as they are.
    if (keys.empty() || width == 0 || hiddenColumns > width) {
        return;
    }
    const std::size_t shown = width - hiddenColumns;
    const std::size_t count = m_rows.rowCount();
    std::vector<std::size_t> order(count);
    for (std::size_t r = 0; r < count; ++r) {
        order[r] = r;
    }
    // A key index at or past the width makes two rows count as never tied.
    auto tied = [&](std::size_t a, std::size_t b) {
        return std::all_of(keys.begin(), keys.end(), [&](std::size_t column) {
            return column < width && compareCells(m_rows, a, b, column) == 0;
        });
    };
    bool moved = false;
    for (std::size_t first = 0; first < count;) {
        std::size_t last = first + 1;
        // Each row is compared with the first of its run, so only rows already next to each other
        // group; equal keys far apart form separate runs.
        while (last < count && tied(first, last)) {
            ++last;
        }
        if (last - first > 1) {
            // A stable sort keeps the arrival order of rows equal in every shown column.
            std::stable_sort(order.begin() + static_cast<long>(first),
                             order.begin() + static_cast<long>(last),
                             [&](std::size_t a, std::size_t b) {
                                 for (std::size_t c = 0; c < shown; ++c) {
                                     if (const int d = compareCells(m_rows, a, b, c); d != 0) {
                                         return d < 0;
                                     }
                                 }
                                 return false;
                             });
            moved = true;
        }
        first = last;
    }
    // The rebuild is skipped only when nothing was sorted and there are no hidden columns to drop.
    if (!moved && hiddenColumns == 0) {
        return;
    }
    reorder(order, shown);
}

void ResultSetBuilder::orderRows(const std::vector<std::size_t>& keys,
                                 const std::vector<bool>& descending, std::size_t hiddenColumns) {
    const std::size_t width = m_rows.m_columns.size();
    if (width == 0 || hiddenColumns > width) {
        return;
    }
    const std::size_t shown = width - hiddenColumns;
    // The comparator uses the keys from firstKey with their directions, then every shown column
    // ascending, then the original row index, so no two rows compare equal and the result is
    // deterministic.
    auto before = [&](std::size_t a, std::size_t b, std::size_t firstKey) {
        for (std::size_t k = firstKey; k < keys.size(); ++k) {
            if (keys[k] >= width) {
                continue;
            }
            const int d = compareNumbers(m_rows, a, b, keys[k]);
            if (d != 0) {
                // Keys without a descending entry sort upwards; flipping the comparison for
                // descending keys also moves nulls first.
                return k < descending.size() && descending[k] ? d > 0 : d < 0;
            }
        }
        for (std::size_t c = 0; c < shown; ++c) {
            if (const int d = compareCells(m_rows, a, b, c); d != 0) {
                return d < 0;
            }
        }
        return a < b;
    };
    // A first key of whole numbers (an id, most often) is read once into the sorted entries, so
    // most comparisons touch nothing else.
    struct Entry {
        std::int64_t lead;
        bool null;
        std::size_t row;
    };
    // The fast path applies when the first key's column held only integers or nulls, as gathered
    // in its figures.
    const bool integerLead = !keys.empty() && keys[0] < width && !m_rows.m_stats[keys[0]].anyReal &&
                             !m_rows.m_stats[keys[0]].anyText && !m_rows.m_stats[keys[0]].anyBlob;
    const bool leadDescending = !descending.empty() && descending[0];
    std::vector<Entry> entries(m_rows.rowCount());
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const bool null = integerLead && m_rows.type(r, keys[0]) == ResultSet::CellType::Null;
        entries[r] = {integerLead && !null ? m_rows.integer(r, keys[0]) : 0, null, r};
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (!integerLead) {
            return before(a.row, b.row, 0);
        }
        if (a.null != b.null) {
            // Upwards, an entry with a null lead is never before a non-null one; downwards it
            // always is.
            return leadDescending ? a.null : b.null; // nulls last upwards, first downwards
        }
        if (a.lead != b.lead) {
            return leadDescending ? a.lead > b.lead : a.lead < b.lead;
        }
        // Equal leads continue with the second key, since the first one is already settled.
        return before(a.row, b.row, 1);
    });
    std::vector<std::size_t> order(entries.size());
    for (std::size_t r = 0; r < entries.size(); ++r) {
        order[r] = entries[r].row;
    }
    reorder(order, shown);
}

void ResultSetBuilder::reorder(const std::vector<std::size_t>& order, std::size_t shown) {
    const std::size_t width = m_rows.m_columns.size();
    std::vector<ResultSet::Cell> cells;
    cells.reserve(order.size() * shown);
    for (const std::size_t r : order) {
        // Each row is copied by its original index, keeping only its first shown cells; the arena
        // is untouched, so byte addresses remain valid.
        const auto row = m_rows.m_cells.begin() + static_cast<long>(r * width);
        cells.insert(cells.end(), row, row + static_cast<long>(shown));
    }
    m_rows.m_cells = std::move(cells);
    m_rows.m_columns.resize(shown);
    // The figures are cut with the columns, so stats(column) still matches.
    m_rows.m_stats.resize(shown);
}

const BoundValue& requiredParameter(const std::vector<NamedValue>& parameters,
                                    std::string_view name) {
    for (const NamedValue& parameter : parameters) {
        // When names repeat, the first match wins.
        if (SameTextAscii(parameter.name, std::string(name))) {
            return parameter.value;
        }
    }
    throw ServerError("Il parametro " + std::string(name) +
                      " è usato dall'istruzione ma il comando non lo contiene.");
}

std::string readOnlyRefusal(const std::string& what) {
    return what + ": il server esegue solo letture del database collegato.";
}

namespace {
// The function-local static exists before any use; configureProcess overwrites it.
StatementLimits& processLimits() {
    static StatementLimits limits;
    return limits;
}
} // namespace

Database::Database(std::unique_ptr<DatabaseBackend> backend)
    : m_backend(std::move(backend)), m_limits(processLimits()) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

void Database::configureProcess(const StatementLimits& limits, DateLanguage language) {
    processLimits() = limits;
    setDateLanguage(language);
    configureSqliteProcess();
}

Database Database::open(const Account& account) {
    // A connection string takes precedence over a file; load accepts exactly one of them.
    if (!account.postgres.empty()) {
        return openPostgres(account.postgres);
    }
    return openReadOnly(account.file);
}

Database Database::openReadOnly(const std::filesystem::path& file) {
    return Database(openSqliteFile(file));
}

Database Database::openInMemory() {
    return Database(openSqliteMemory());
}

Database Database::openPostgres(const std::string& connInfo) {
    return Database(openPostgresBackend(connInfo));
}

void Database::createFromScripts(const std::filesystem::path& file,
                                 const std::vector<std::filesystem::path>& scripts) {
    std::unique_ptr<DatabaseBackend> db = createSqliteFile(file);
    for (const auto& script : scripts) {
        // Scripts run in order; an unreadable one throws before it runs, and the effects of
        // earlier scripts remain.
        db->executeScript(readFile(script));
    }
}

bool Database::initPostgres(const std::string& connInfo,
                            const std::vector<std::filesystem::path>& scripts) {
    std::vector<std::string> texts;
    for (const auto& script : scripts) {
        // Every script is read before any connection is made, so an unreadable file fails before
        // the database is touched.
        texts.push_back(readFile(script));
    }
    return initPostgresDatabase(connInfo, texts);
}

void Database::executeScript(const std::string& sql) {
    m_backend->executeScript(sql);
}

ResultSet Database::query(std::string_view sql, const std::vector<NamedValue>& parameters,
                          std::size_t maxResultBytes) {
    ResultSet result;
    // This delegates to the overload that reuses a result set, which here starts empty.
    query(result, sql, parameters, maxResultBytes);
    return result;
}

void Database::query(ResultSet& result, std::string_view sql,
                     const std::vector<NamedValue>& parameters, std::size_t maxResultBytes) {
    m_backend->query(result, sql, parameters, maxResultBytes, m_limits);
}

} // namespace Kestova::CloudDb::Server
