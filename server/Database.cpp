#include "Database.h"

#include "CloudDbText.h"
#include "ServerError.h"
#include "SqlTranslator.h"
#include "TSqlFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace Kestova::CloudDb::Server {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

[[noreturn]] void sqlFailure(sqlite3* db) {
    throw ServerError(std::string("Errore SQL: ") + sqlite3_errmsg(db));
}

void bindValue(sqlite3* db, sqlite3_stmt* statement, int index, const BoundValue& value) {
    int rc = SQLITE_OK;
    switch (value.kind) {
    case BoundValue::Kind::Null:
        rc = sqlite3_bind_null(statement, index);
        break;
    case BoundValue::Kind::Integer:
        rc = sqlite3_bind_int64(statement, index, value.integer);
        break;
    case BoundValue::Kind::Real:
        rc = sqlite3_bind_double(statement, index, value.real);
        break;
    case BoundValue::Kind::Text:
        rc = sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(),
                                 SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    case BoundValue::Kind::Blob:
        rc = sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(),
                                 SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) {
        sqlFailure(db);
    }
}

// Counts a text into its column's figures: UTF-16 units as the encoder will write them (one per
// sequence, two for four-byte ones) and whether every character has a Windows-1252 byte.
void measureText(std::string_view text, ResultSet::ColumnStats& stats) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::int64_t units = 0;
    bool ansi = stats.allAnsi;
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII eight bytes at a time: the common case for the help desk's texts.
        if (i + 8 <= n) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i, sizeof word);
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
        if ((c & 0xC0) != 0x80) {
            units += c >= 0xF0 ? 2 : 1;
        }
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
        char32_t cp = c & (need == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t k = 1; k < need; ++k) {
            const unsigned cc = p[i + k];
            if ((cc & 0xC0) != 0x80) {
                ansi = false;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (ansi && need == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) {
            ansi = false;
        }
        if (ansi && !(cp >= 0xA0 && cp <= 0xFF) &&
            (cp < 0x100 || Kestova::CloudDb::Utf16UnitToAnsi(static_cast<char16_t>(cp)) == '?')) {
            ansi = false;
        }
        i += ansi ? need : 1;
    }
    stats.longestText = std::max(stats.longestText, units);
    stats.allAnsi = ansi;
}

std::string readFile(const std::filesystem::path& file) {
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
        return static_cast<std::int64_t>(c.payload);
    case CellType::Real:
        return static_cast<std::int64_t>(real(row, column));
    case CellType::Text:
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
    return std::string_view(reinterpret_cast<const char*>(static_cast<std::uintptr_t>(c.payload)),
                            c.length);
}

const char* ResultSet::store(const char* data, std::size_t size) {
    // Chunks grow from small to a few megabytes, so a one-row answer stays small and a large one
    // needs few allocations; a value larger than a chunk gets one of its own.
    static constexpr std::size_t kFirstChunk = std::size_t{64} << 10;
    static constexpr std::size_t kLargestChunk = std::size_t{4} << 20;
    if (m_chunks.empty() || m_chunks[m_chunk].capacity - m_chunkUsed < size) {
        const std::size_t next = m_chunks.empty() ? 0 : m_chunk + 1;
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
    char* at = m_chunks[m_chunk].data.get() + m_chunkUsed;
    std::memcpy(at, data, size);
    m_chunkUsed += size;
    m_storedBytes += size;
    return at;
}

void ResultSet::clear() {
    m_columns.clear();
    m_stats.clear();
    m_cells.clear();
    m_chunk = 0;
    m_chunkUsed = 0;
    m_storedBytes = 0;
}

void Database::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Database::Database(sqlite3* db) : m_db(db) {
    registerTSqlFunctions(db);
}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

void Database::configureProcess() {
    // SQLite's allocation statistics take a global lock on every allocation, which the server
    // never reads and its concurrent sessions would contend for.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Database Database::openReadOnly(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.string().c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        throw ServerError("Impossibile aprire il database: " +
                          std::string(raw != nullptr ? sqlite3_errmsg(raw) : "memoria esaurita"));
    }
    // Nothing writes the file, so mapping it is safe and spares a copy of every page read; a
    // larger page cache keeps a repeated statement's tables in memory between answers.
    db.executeScript("PRAGMA mmap_size = 268435456; PRAGMA cache_size = -32768;");
    return db;
}

Database Database::openInMemory() {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(":memory:", &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        sqlFailure(raw);
    }
    return db;
}

void Database::createFromScripts(const std::filesystem::path& file,
                                 const std::vector<std::filesystem::path>& scripts) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.string().c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Database db(raw);
    if (rc != SQLITE_OK) {
        throw ServerError("Impossibile creare il database " + file.string() + ": " +
                          std::string(raw != nullptr ? sqlite3_errmsg(raw) : "memoria esaurita"));
    }
    for (const auto& script : scripts) {
        db.executeScript(readFile(script));
    }
}

void Database::executeScript(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error != nullptr ? error : sqlite3_errmsg(m_db.get());
        sqlite3_free(error);
        throw ServerError("Errore SQL: " + message);
    }
}

ResultSet Database::query(std::string_view sql, const std::vector<NamedValue>& parameters,
                          std::size_t maxResultBytes) {
    ResultSet result;
    query(result, sql, parameters, maxResultBytes);
    return result;
}

void Database::query(ResultSet& result, std::string_view sql,
                     const std::vector<NamedValue>& parameters, std::size_t maxResultBytes) {
    result.clear();
    const std::string translated = translateTSql(sql);
    sqlite3* db = m_db.get();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, translated.c_str(), static_cast<int>(translated.size()) + 1, &raw,
                           &tail) != SQLITE_OK) {
        sqlFailure(db);
    }
    Statement statement(raw);
    if (!statement) {
        throw ServerError("Il testo SQL non contiene alcuna istruzione.");
    }
    // One statement per command: a second one would run unseen by the client.
    for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
        if (*p != ';' && std::isspace(static_cast<unsigned char>(*p)) == 0) {
            throw ServerError("Il testo SQL deve contenere una sola istruzione.");
        }
    }

    for (const NamedValue& parameter : parameters) {
        for (const char* prefix : {":", "@", "$"}) {
            const std::string name = prefix + parameter.name;
            const int index = sqlite3_bind_parameter_index(statement.get(), name.c_str());
            if (index > 0) {
                bindValue(db, statement.get(), index, parameter.value);
            }
        }
    }

    const int columns = sqlite3_column_count(statement.get());
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(statement.get(), c);
        const char* declared = sqlite3_column_decltype(statement.get(), c);
        result.m_columns.push_back(
            {name != nullptr ? name : "", declared != nullptr ? declared : ""});
    }
    result.m_stats.assign(static_cast<std::size_t>(columns), {});
    while (true) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            sqlFailure(db);
        }
        for (int c = 0; c < columns; ++c) {
            ResultSet::Cell cell;
            ResultSet::ColumnStats& stats = result.m_stats[static_cast<std::size_t>(c)];
            const int type = sqlite3_column_type(statement.get(), c);
            switch (type) {
            case SQLITE_INTEGER: {
                cell.type = ResultSet::CellType::Integer;
                const std::int64_t value = sqlite3_column_int64(statement.get(), c);
                cell.payload = static_cast<std::uint64_t>(value);
                stats.anyInteger = true;
                stats.beyond32Bits = stats.beyond32Bits ||
                                     value < std::numeric_limits<std::int32_t>::min() ||
                                     value > std::numeric_limits<std::int32_t>::max();
                break;
            }
            case SQLITE_FLOAT: {
                cell.type = ResultSet::CellType::Real;
                stats.anyReal = true;
                const double value = sqlite3_column_double(statement.get(), c);
                std::memcpy(&cell.payload, &value, sizeof value);
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const bool text = type == SQLITE_TEXT;
                const void* data =
                    text ? static_cast<const void*>(sqlite3_column_text(statement.get(), c))
                         : sqlite3_column_blob(statement.get(), c);
                const auto size =
                    static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), c));
                if (size > std::numeric_limits<std::uint32_t>::max()) {
                    throw ServerError("Valore troppo grande nella colonna " +
                                      result.m_columns[static_cast<std::size_t>(c)].name + ".");
                }
                cell.type = text ? ResultSet::CellType::Text : ResultSet::CellType::Blob;
                cell.length = static_cast<std::uint32_t>(size);
                if (size > 0) {
                    cell.payload = reinterpret_cast<std::uintptr_t>(
                        result.store(static_cast<const char*>(data), size));
                }
                if (text) {
                    stats.anyText = true;
                    measureText(std::string_view(static_cast<const char*>(data), size), stats);
                } else {
                    stats.anyBlob = true;
                }
                break;
            }
            default:
                break;
            }
            result.m_cells.push_back(cell);
        }
        if (result.storedBytes() + result.m_cells.size() * sizeof(ResultSet::Cell) >
            maxResultBytes) {
            throw ServerError("Il risultato dell'istruzione supera il limite di " +
                              std::to_string(maxResultBytes) + " byte del server.");
        }
    }
}

} // namespace Kestova::CloudDb::Server
