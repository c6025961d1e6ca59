// One database opened for one client session, an SQLite file or a PostgreSQL server behind a
// pool of connections: statements arrive in the help desk's SQL dialect, are translated, bound
// and run read-only within a time budget, and their rows are kept compactly for encoding.
#pragma once

#include "TSqlFunctions.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Kestova::CloudDb::Server {

struct Account;

// A value bound to a named parameter of a statement.
struct BoundValue {
    enum class Kind { Null, Integer, Real, Text, Blob } kind = Kind::Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // UTF-8 text or raw blob bytes
};

struct NamedValue {
    std::string name;
    BoundValue value;
};

// The value of the parameter a statement names (without its ':', '@' or '$'), matched without
// regard to letter case as their server does; throws ServerError when the command lacks it.
const BoundValue& requiredParameter(const std::vector<NamedValue>& parameters,
                                    std::string_view name);

// The error line for a statement that would do more than read: "<what>: the server only reads".
std::string readOnlyRefusal(const std::string& what);

// What one statement may spend before it is stopped with an error line.
struct StatementLimits {
    std::chrono::milliseconds timeBudget{std::chrono::seconds(30)};
};

// Rows of one statement. Every cell is 16 bytes plus its text in an arena of chunks, so a large
// result costs little more than its own characters and growing it never moves what is stored.
class ResultSet {
public:
    enum class CellType : std::uint8_t { Null, Integer, Real, Text, Blob };

    // What a column holds, gathered while its rows are read, so that choosing its field does
    // not need a second look at every value.
    struct ColumnStats {
        bool anyInteger = false;
        bool anyReal = false;
        bool anyText = false;
        bool anyBlob = false;
        bool beyond32Bits = false;    // an integer outside the 32-bit range
        bool allAnsi = true;          // every text is well-formed and fits Windows-1252
        std::int64_t longestText = 0; // in UTF-16 code units
    };

    struct Column {
        std::string name;
        std::string declaredType; // empty for computed columns
    };

    const std::vector<Column>& columns() const { return m_columns; }
    std::size_t rowCount() const {
        return m_columns.empty() ? 0 : m_cells.size() / m_columns.size();
    }
    const ColumnStats& stats(std::size_t column) const { return m_stats[column]; }

    // Empties the rows but keeps the memory, so a session's next answer reuses it.
    void clear();

    CellType type(std::size_t row, std::size_t column) const { return cell(row, column).type; }
    std::int64_t integer(std::size_t row, std::size_t column) const;
    double real(std::size_t row, std::size_t column) const;
    // Text or blob bytes (text in UTF-8); empty for numbers and nulls.
    std::string_view bytes(std::size_t row, std::size_t column) const;

private:
    friend class ResultSetBuilder;
    struct Cell {
        CellType type = CellType::Null;
        std::uint32_t length = 0;
        std::uint64_t payload = 0; // address of the bytes in the arena, or the bits of the number
    };
    const Cell& cell(std::size_t row, std::size_t column) const {
        return m_cells[row * m_columns.size() + column];
    }
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
    };
    // Copies bytes into the arena and returns where they now live; stable until clear().
    const char* store(const char* data, std::size_t size);
    std::size_t storedBytes() const { return m_storedBytes; }

    std::vector<Column> m_columns;
    std::vector<ColumnStats> m_stats;
    std::vector<Cell> m_cells;
    std::vector<Chunk> m_chunks; // kept by clear() for the next answer
    std::size_t m_chunk = 0;     // the chunk being filled
    std::size_t m_chunkUsed = 0; // bytes used in it
    std::size_t m_storedBytes = 0;
};

// Fills a result set for a backend row by row, gathering each column's figures as the values
// pass and stopping the statement once the rows outgrow their limit.
class ResultSetBuilder {
public:
    ResultSetBuilder(ResultSet& into, std::size_t maxResultBytes);
    void addColumn(std::string name, std::string declaredType);
    void addNull();
    void addInteger(std::int64_t value);
    void addReal(double value);
    void addText(const char* data, std::size_t size);
    void addBlob(const char* data, std::size_t size);
    // Throws ServerError when the rows so far pass the limit.
    void endRow();
    // Orders each run of rows with equal keys (column indexes) by all the columns the answer
    // shows, then drops the last hiddenColumns, which only carried keys.
    void orderTies(const std::vector<std::size_t>& keys, std::size_t hiddenColumns);
    // Orders all the rows by key columns of numbers as PostgreSQL does (nulls after every value
    // upwards and before them downwards, NaN above every number), tied rows by all the columns
    // the answer shows, then drops the last hiddenColumns.
    void orderRows(const std::vector<std::size_t>& keys, const std::vector<bool>& descending,
                   std::size_t hiddenColumns);

private:
    ResultSet::ColumnStats& stats();
    ResultSet::Cell& push(ResultSet::CellType type);
    void addBytes(ResultSet::CellType type, const char* data, std::size_t size);
    // Puts the rows in the given order and keeps the first shown columns of each.
    void reorder(const std::vector<std::size_t>& order, std::size_t shown);
    ResultSet& m_rows;
    std::size_t m_maxBytes;
};

// What a database engine does for a session; Database holds one.
class DatabaseBackend {
public:
    virtual ~DatabaseBackend() = default;
    virtual void query(ResultSet& into, std::string_view sql,
                       const std::vector<NamedValue>& parameters, std::size_t maxResultBytes,
                       const StatementLimits& limits) = 0;
    virtual void executeScript(const std::string& sql) = 0;
};

class Database {
public:
    // Process-wide settings, among them the limits every statement gets unless a database is
    // given its own and the language of the month names in date styles; call before the first
    // database is opened.
    static void configureProcess(const StatementLimits& limits = {},
                                 DateLanguage language = DateLanguage::English);
    // The account's database: its PostgreSQL server when it names one, else its SQLite file.
    static Database open(const Account& account);
    // Opens an existing database file for reading only: the protocol has no way to write.
    static Database openReadOnly(const std::filesystem::path& file);
    // Statements go to the PostgreSQL server of a libpq connection string, over a pool of
    // connections shared by every session with the same string.
    static Database openPostgres(const std::string& connInfo);
    // Creates (or extends) a database file by running SQL scripts; used for the demo database.
    static void createFromScripts(const std::filesystem::path& file,
                                  const std::vector<std::filesystem::path>& scripts);
    // Runs the same scripts on a PostgreSQL database, translated to its dialect, only when the
    // database has no table yet (a help desk's real data is never touched); false when it had.
    static bool initPostgres(const std::string& connInfo,
                             const std::vector<std::filesystem::path>& scripts);
    // An in-memory database, for tests that build their own fixtures.
    static Database openInMemory();

    void setLimits(const StatementLimits& limits) { m_limits = limits; }

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    ~Database();

    // Runs the engine's own statements as they stand (fixtures and scripts), unguarded.
    void executeScript(const std::string& sql);

    // Translates one statement of the help desk's dialect, binds the values whose names the
    // statement uses (others are ignored; a missing one is an error) and returns all its rows,
    // reading the account's database only. Throws ServerError.
    // A result that grows past maxResultBytes is abandoned with ServerError, so one statement
    // cannot exhaust the server's memory.
    ResultSet query(std::string_view sql, const std::vector<NamedValue>& parameters = {},
                    std::size_t maxResultBytes = kDefaultMaxResultBytes);
    // The same into a result set whose memory is reused; it is emptied first.
    void query(ResultSet& into, std::string_view sql, const std::vector<NamedValue>& parameters,
               std::size_t maxResultBytes = kDefaultMaxResultBytes);

    static constexpr std::size_t kDefaultMaxResultBytes = std::size_t{1} << 30;

private:
    explicit Database(std::unique_ptr<DatabaseBackend> backend);
    std::unique_ptr<DatabaseBackend> m_backend;
    StatementLimits m_limits;
};

} // namespace Kestova::CloudDb::Server
